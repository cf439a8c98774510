// Every expansion, printed whole: start-up functions of each head, a
// static, an exit function.
use vorn::{dtor, vorn};

/// Doc.
#[inline]
#[vorn]
fn plain() {}

#[vorn]
pub(in crate::a) const unsafe extern "C" fn qualified() {
    #![allow(unused)]
    x
}

#[vorn]
safe fn r#try() {}

#[vorn]
/// Five.
#[cfg_attr(unix, inline)]
pub static FIVE: u32 = 5;

#[dtor]
#[a]
unsafe fn stop() {
    x
}
