//! One item of each form, compiled to an object for every target of
//! `objects.py`: each must put exactly one pointer into the target's
//! initialiser section. `extern crate` lets the one source build in every
//! edition; `-D warnings` makes any warning of the expansion a failure.
#![no_std]

extern crate vorn;

use vorn::{dtor, vorn};

static mut RUNS: u32 = 0;

#[vorn]
fn start() {
    unsafe { RUNS += 1 };
}

#[vorn]
pub static VALUE: u32 = 7;

#[dtor]
fn finish() {
    unsafe { RUNS += 2 };
}

/// Reads the static, so that its read path is in the object too.
pub fn value() -> u32 {
    *VALUE
}
