//! Every name the compiler accepts is accepted under `#[vorn]`, `#[vorn]
//! static` and `#[dtor]`: in a 2015 crate, the words that are keywords only
//! from 2018 on.
mod support;

use support::{report, text, Fixture};

/// The stdout lines of a run, sorted: exit functions run in no set order.
fn sorted_lines(stdout: &[u8]) -> Vec<String> {
    let mut lines: Vec<String> = text(stdout).lines().map(str::to_owned).collect();
    lines.sort();
    lines
}

#[track_caller]
fn assert_prints_sorted(fixture: &Fixture, expected: &[String]) {
    let fixture = fixture.clone().built();
    let run = fixture.run(None::<&str>);
    let mut expected = expected.to_vec();
    expected.sort();
    let what = report("fixture", &run);
    assert!(run.status.success(), "{what}");
    assert_eq!(sorted_lines(&run.stdout), expected, "{what}");
}

/// Keywords of the 2018 and later editions, plain identifiers in 2015.
const WORDS_OF_2015: [&str; 4] = ["async", "await", "dyn", "try"];

#[test]
fn keywords_of_later_editions_are_names_in_a_2015_crate() {
    let mut startup = String::new();
    let mut statics = String::new();
    let mut exit = String::new();
    let mut values = Vec::new();
    let mut expected = Vec::new();
    for (i, word) in WORDS_OF_2015.iter().enumerate() {
        startup.push_str(&format!(
            "    #[vorn]\n    fn {word}() {{\n        \
             super::STARTED.fetch_add(1, ::std::sync::atomic::Ordering::SeqCst);\n    }}\n"
        ));
        statics.push_str(&format!(
            "    #[vorn]\n    pub static {word}: usize = {};\n",
            i + 1
        ));
        exit.push_str(&format!(
            "    #[dtor]\n    fn {word}() {{\n        println!(\"exit {word}\");\n    }}\n"
        ));
        values.push(format!("*statics::{word}"));
        expected.push(format!("exit {word}"));
    }
    let source = format!(
        "#![allow(non_upper_case_globals)]\n\
         #[macro_use]\nextern crate vorn;\n\n\
         use std::sync::atomic::{{AtomicUsize, Ordering}};\n\n\
         static STARTED: AtomicUsize = AtomicUsize::new(0);\n\n\
         mod startup {{\n{startup}}}\n\nmod statics {{\n{statics}}}\n\nmod exit {{\n{exit}}}\n\n\
         fn main() {{\n    println!(\"started {{}}\", STARTED.load(Ordering::SeqCst));\n    \
         println!(\"sum {{}}\", {});\n}}\n",
        values.join(" + ")
    );
    expected.push("started 4".to_owned());
    expected.push("sum 10".to_owned());
    let fixture = Fixture::new("names_2015")
        .edition("2015")
        .file("src/main.rs", &source);
    assert_prints_sorted(&fixture, &expected);
}
