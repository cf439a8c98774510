//! A wasm32-wasip1 reactor, linked with wasi-libc's `crt1-reactor.o`: the
//! host calls `_initialize`, which runs the load-time code, and then the
//! exports, which report what it did.
#![no_std]
#![no_main]

extern crate vorn;

use vorn::vorn;

extern "C" {
    fn abort() -> !;
}

static mut STARTS: u32 = 0;
static mut INITIALISERS: u32 = 0;

#[vorn]
fn start() {
    unsafe { STARTS += 1 };
}

// Reads a static declared after it.
#[vorn]
static FIRST: u32 = {
    unsafe { INITIALISERS += 1 };
    *SECOND + 1
};

#[vorn]
static SECOND: u32 = {
    unsafe { INITIALISERS += 1 };
    41
};

#[no_mangle]
pub extern "C" fn starts() -> u32 {
    unsafe { STARTS }
}

#[no_mangle]
pub extern "C" fn initialisers() -> u32 {
    unsafe { INITIALISERS }
}

#[no_mangle]
pub extern "C" fn first() -> u32 {
    *FIRST
}

#[panic_handler]
fn panic(_: &core::panic::PanicInfo) -> ! {
    unsafe { abort() }
}
