// edition: 2015
// Names of 2015 that are keywords later, and the paths of the 2015 output.
#[vorn]
fn async() {}

#[vorn]
static dyn: u8 = 1;
