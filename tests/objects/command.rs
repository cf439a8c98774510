//! A wasm32-wasip1 command, linked with wasi-libc's `crt1-command.o`: its
//! C `main` reports what load-time code did before it, and ends as its
//! argument says: `return` (status 0), `status` (main returns 4) or `exit`
//! (`exit(3)` from inside main). Output goes straight to `write`, unbuffered,
//! so that what exit functions print follows what main printed.
#![no_std]
#![no_main]

extern crate vorn;

use core::fmt::{self, Write};
use vorn::{dtor, vorn};

extern "C" {
    fn write(fd: i32, buf: *const u8, len: usize) -> isize;
    fn exit(status: i32) -> !;
    fn abort() -> !;
}

struct Out;

impl Write for Out {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        unsafe { write(1, s.as_ptr(), s.len()) };
        Ok(())
    }
}

macro_rules! say {
    ($($arg:tt)*) => {
        let _ = writeln!(Out, $($arg)*);
    };
}

// What load-time code did, read by main and by the exit function.
static mut STARTS: u32 = 0;
static mut INITIALISERS: u32 = 0;
static mut MAIN: &str = "not started";

#[vorn]
fn start() {
    unsafe { STARTS += 1 };
    say!("start-up function: main {}, FIRST {}", unsafe { MAIN }, *FIRST);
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

#[dtor]
fn finish() {
    say!("exit function: main {}, FIRST {}", unsafe { MAIN }, *FIRST);
}

#[no_mangle]
extern "C" fn main(argc: i32, argv: *const *const u8) -> i32 {
    let (starts, initialisers) = unsafe { (STARTS, INITIALISERS) };
    unsafe { MAIN = "running" };
    say!("main: {starts} start-up run, {initialisers} initialisers run, FIRST {}, SECOND {}",
         *FIRST, *SECOND);
    let ending = if argc == 2 { unsafe { *(*argv.add(1)) } } else { 0 };
    unsafe { MAIN = "ended" };
    match ending {
        b'r' => 0,
        b's' => 4,
        b'e' => unsafe { exit(3) },
        _ => 2,
    }
}

#[panic_handler]
fn panic(info: &core::panic::PanicInfo) -> ! {
    say!("panic: {info}");
    unsafe { abort() }
}
