//! How a reader waits while another thread makes a static's value: it gives
//! the CPU to the maker even when it outranks it, and a reader whose maker
//! will never finish (in a forked child) waits asleep instead of spinning.
//! Linux only: the programs use `SCHED_FIFO`, `fork` and `/proc`.
#![cfg(target_os = "linux")]

mod support;

use std::io::{BufRead, BufReader};
use std::os::raw::{c_int, c_long};
use std::process::{Child, Command, Output, Stdio};
use std::sync::mpsc;
use std::time::{Duration, Instant};

use support::{assert_prints, report, skip, text, Fixture};

/// Far beyond what any run takes: a run still going then hangs.
const WATCHDOG: Duration = Duration::from_secs(30);

/// Starts the built fixture with its output streams piped.
fn start(fixture: &Fixture) -> Child {
    let fixture = fixture.clone().built();
    Command::new(fixture.artifact())
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .unwrap_or_else(|e| panic!("running {}: {e}", fixture.package()))
}

/// The output of `child` once it ends, or `None` if it is still running
/// after `WATCHDOG` and has been killed.
fn finish(mut child: Child) -> Option<Output> {
    let start = Instant::now();
    while child.try_wait().unwrap().is_none() {
        if start.elapsed() > WATCHDOG {
            child.kill().unwrap();
            child.wait().unwrap();
            return None;
        }
        std::thread::sleep(Duration::from_millis(10));
    }
    Some(child.wait_with_output().unwrap())
}

/// A reader at a higher real-time priority than the maker, on the maker's
/// CPU, preempts it while the value is being made: a reader that only
/// yields keeps the CPU for ever (yielding gives it only to threads of its
/// own priority or higher), so the waiting must sleep for the maker to run.
#[test]
fn reader_outranking_the_maker_on_its_cpu_gets_the_value() {
    let run = finish(start(&Fixture::from_sources("waiting_priority")))
        .unwrap_or_else(|| panic!("the reader and the maker hang: killed after {WATCHDOG:?}"));
    if run.status.code() == Some(77) {
        return skip(text(&run.stderr).trim());
    }
    assert_prints(
        "waiting_priority",
        &run,
        "made 500000500000, read 500000500000 while it was being made\n",
    );
}

extern "C" {
    fn sysconf(name: c_int) -> c_long;
    fn kill(pid: c_int, signal: c_int) -> c_int;
}

const SC_CLK_TCK: c_int = 2;
const SIGKILL: c_int = 9;

/// The CPU time a process has used, user and system, in clock ticks
/// (fields 14 and 15 of `/proc/<pid>/stat`, counted after the command's
/// parenthesised name, which may hold blanks); `None` once it is gone.
fn cpu_ticks(pid: c_int) -> Option<u64> {
    let stat = std::fs::read_to_string(format!("/proc/{pid}/stat")).ok()?;
    let fields: Vec<&str> = stat[stat.rfind(')')? + 1..].split_whitespace().collect();
    // `fields[0]` is field 3, the state.
    let time = |field: usize| fields[field - 3].parse::<u64>().unwrap();
    Some(time(14) + time(15))
}

/// Kills the process `pid` when dropped, so that no test failure leaves it
/// running.
struct Killed(c_int);

impl Drop for Killed {
    fn drop(&mut self) {
        unsafe { kill(self.0, SIGKILL) };
    }
}

/// A child forked while its parent's thread was making a value never gets
/// the value, since the maker did not come along: its reader must wait
/// asleep, using little CPU, rather than spin on a CPU for ever.
#[test]
fn forked_child_waits_asleep_for_a_value_never_made() {
    if std::fs::read_to_string("/proc/self/stat").is_err() {
        return skip("no /proc/self/stat to read CPU time from");
    }
    let mut parent = start(&Fixture::from_sources("waiting_fork"));
    let mut stdout = BufReader::new(parent.stdout.take().unwrap());
    let (sender, first_line) = mpsc::channel();
    let reading = std::thread::spawn(move || {
        let mut line = String::new();
        stdout.read_line(&mut line).unwrap();
        let _ = sender.send(line);
        stdout
    });
    let Ok(line) = first_line.recv_timeout(WATCHDOG) else {
        parent.kill().unwrap();
        panic!("waiting_fork hangs before it names its child: killed after {WATCHDOG:?}");
    };
    let Some(pid) = line
        .strip_prefix("child ")
        .and_then(|pid| pid.trim().parse().ok())
    else {
        let run = finish(parent).unwrap();
        panic!(
            "{}",
            report(&format!("waiting_fork printed {line:?}"), &run)
        );
    };
    let killed = Killed(pid);

    let ticks_per_second = unsafe { sysconf(SC_CLK_TCK) } as f64;
    let (ticks_before, start) = (cpu_ticks(pid), Instant::now());
    std::thread::sleep(Duration::from_secs(2));
    let (ticks_after, wall) = (cpu_ticks(pid), start.elapsed());
    drop(killed);

    let mut rest = String::new();
    let mut stdout = reading.join().unwrap();
    std::io::Read::read_to_string(&mut stdout, &mut rest).unwrap();
    let run = finish(parent).expect("waiting_fork hangs after its child was killed");
    let what = format!("{}{rest}", report("waiting_fork", &run));
    assert!(run.status.success(), "{what}");
    // Still waiting when killed: the read never returned.
    assert_eq!(rest, "child ended by signal 9\nvalue 7\n", "{what}");
    let (Some(before), Some(after)) = (ticks_before, ticks_after) else {
        panic!("the child ended early: {what}");
    };
    let share = (after - before) as f64 / ticks_per_second / wall.as_secs_f64();
    assert!(
        share < 0.25,
        "the waiting child used {:.0}% of a CPU over {wall:?}",
        share * 100.0
    );
}
