//! `cargo run --example demo`: a start-up function and a load-time static
//! are ready before `main`; an exit function runs after it.

use std::collections::HashMap;
use std::sync::atomic::{AtomicBool, Ordering};
use vorn::{dtor, vorn};

static STARTED: AtomicBool = AtomicBool::new(false);

/// Runs at load time, before `main`.
#[vorn]
fn announce() {
    println!("1. #[vorn] fn announce() runs at load time, before main");
    STARTED.store(true, Ordering::SeqCst);
}

/// Computed once at load time; reading it takes no lock.
#[vorn]
static PORTS: HashMap<&'static str, u16> = {
    let mut ports = HashMap::new();
    ports.insert("http", 80);
    ports.insert("https", 443);
    ports
};

/// Runs once at normal process exit.
#[dtor]
fn farewell() {
    println!("3. #[dtor] fn farewell() runs at exit, after main");
}

fn main() {
    println!(
        "2. main runs; the start-up function ran first: {}; PORTS[\"https\"] = {} of {} entries",
        STARTED.load(Ordering::SeqCst),
        PORTS["https"],
        PORTS.len()
    );
}
