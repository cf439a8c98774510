//! Cost of one read of a `#[vorn]` static after load, beside one read of a
//! `std::sync::LazyLock` that has already been forced.
//!
//! Each loop passes the handle through `black_box`, so every iteration goes
//! through `Deref` again, and sums the values so the reads are used.
use std::hint::black_box;
use std::sync::LazyLock;
use std::time::Instant;

use vorn::vorn;

fn seed() -> u64 {
    black_box(7)
}

#[vorn]
static VORN_VALUE: u64 = seed();

static LAZY_VALUE: LazyLock<u64> = LazyLock::new(seed);

#[inline(never)]
fn read_vorn(reads: u64) -> u64 {
    let mut sum = 0u64;
    for _ in 0..reads {
        sum = sum.wrapping_add(**black_box(&VORN_VALUE));
    }
    sum
}

#[inline(never)]
fn read_lazy(reads: u64) -> u64 {
    let mut sum = 0u64;
    for _ in 0..reads {
        sum = sum.wrapping_add(**black_box(&LAZY_VALUE));
    }
    sum
}

/// Nanoseconds per read of one timed run of `read`.
fn time(read: fn(u64) -> u64, reads: u64) -> f64 {
    let start = Instant::now();
    let sum = black_box(read(black_box(reads)));
    let elapsed = start.elapsed();
    assert_eq!(sum, reads.wrapping_mul(7), "every read sees the value");
    elapsed.as_nanos() as f64 / reads as f64
}

fn median(mut samples: Vec<f64>) -> f64 {
    samples.sort_by(f64::total_cmp);
    samples[samples.len() / 2]
}

fn argument(index: usize, default: u64) -> u64 {
    std::env::args()
        .nth(index)
        .map_or(default, |a| a.parse().expect("a positive integer"))
}

fn main() {
    let reads = argument(1, 100_000_000);
    let rounds = argument(2, 7) as usize;
    LazyLock::force(&LAZY_VALUE);

    // One untimed pass of each warms caches and frequency scaling.
    time(read_vorn, reads / 10 + 1);
    time(read_lazy, reads / 10 + 1);

    let (mut vorn_ns, mut lazy_ns) = (Vec::new(), Vec::new());
    for round in 1..=rounds {
        // Alternating which one goes first spreads any drift over both.
        let (v, l) = if round % 2 == 0 {
            let l = time(read_lazy, reads);
            (time(read_vorn, reads), l)
        } else {
            let v = time(read_vorn, reads);
            (v, time(read_lazy, reads))
        };
        println!("round {round}: #[vorn] {v:.3} ns/read, LazyLock {l:.3} ns/read");
        vorn_ns.push(v);
        lazy_ns.push(l);
    }
    println!(
        "median of {rounds} rounds of {reads} reads: #[vorn] {:.3} ns/read, LazyLock {:.3} ns/read",
        median(vorn_ns),
        median(lazy_ns)
    );
}
