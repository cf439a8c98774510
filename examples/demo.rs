//! `cargo run --example demo`: a start-up function runs before `main`.

use std::sync::atomic::{AtomicBool, Ordering};
use vorn::vorn;

static STARTED: AtomicBool = AtomicBool::new(false);

/// Runs at load time, before `main`.
#[vorn]
fn announce() {
    println!("1. #[vorn] fn announce() runs at load time, before main");
    STARTED.store(true, Ordering::SeqCst);
}

fn main() {
    println!(
        "2. main runs; the start-up function ran first: {}",
        STARTED.load(Ordering::SeqCst)
    );
}
