// Items the macros refuse, each with the error vorn-expand reports for it
// in refused.expected: the macro's message at the token that causes it, the
// item parser's at the token it stopped at.
use vorn::{dtor, vorn};

#[vorn]
fn takes(x: u8) {}

#[dtor]
fn returns() -> u8 {
    0
}

#[vorn]
struct Unit;

#[vorn]
static mut COUNTER: u32 = 0;

#[vorn]
#[no_mangle]
static EXPORTED: u8 = 0;

#[dtor]
struct NotAFunction;

#[vorn::dtor]
fn declared_only();

mod inner {
    fn body() {
        #[vorn::vorn]
        static UNTYPED = 1;
    }
}

fn statement() {
    #[vorn]
    let x = 1;
}

struct Fields {
    #[dtor]
    field: u8,
}

#[vorn]
pub fn accepted() {}
