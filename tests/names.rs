//! Every name the compiler accepts is accepted under `#[vorn]`, `#[vorn]
//! static` and `#[dtor]`: identifiers with letters of the newest Unicode
//! versions, and in a 2015 crate the words that are keywords only from 2018
//! on.
mod support;

use support::{report, text, Fixture};

/// Letters that rustc 1.95 takes in identifiers, with the Unicode version
/// that made them identifier characters and whether they may start one.
const LETTERS: &[(char, &str, bool)] = &[
    ('\u{11F04}', "15.0", true), // Kawi letter
    ('\u{200D}', "15.1", false), // zero width joiner
    ('\u{30FB}', "15.1", false), // katakana middle dot
    ('\u{2EBF0}', "15.1", true), // CJK extension I
    ('\u{A7CB}', "16.0", true),  // Latin capital ram's horn
    ('\u{1E5D0}', "16.0", true), // Ol Onal
    ('\u{A7CE}', "17.0", true),  // Latin capital letter
    ('\u{10940}', "17.0", true), // Sidetic
    ('\u{323B0}', "17.0", true), // CJK extension J
];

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

#[test]
fn identifiers_with_letters_of_recent_unicode_versions_are_accepted() {
    let mut source = String::from(
        "#![allow(non_snake_case, non_upper_case_globals, uncommon_codepoints)]\n\
         #![allow(mixed_script_confusables, confusable_idents)]\n\
         extern crate vorn;\n\
         use std::sync::atomic::{AtomicUsize, Ordering};\n\
         use vorn::{dtor, vorn};\n\n\
         static STARTED: AtomicUsize = AtomicUsize::new(0);\n",
    );
    let mut values = Vec::new();
    let mut sum = 0;
    let mut expected = Vec::new();
    for (i, &(letter, version, starts)) in LETTERS.iter().enumerate() {
        let mut names = vec![(format!("letter_{i}{letter}"), "after a letter")];
        if starts {
            names.push((format!("{letter}_{i}"), "first"));
        }
        for (name, place) in names {
            source.push_str(&format!(
                "\n// U+{:04X} (Unicode {version}) {place}\n\
                 #[vorn]\nfn start_{name}() {{\n    STARTED.fetch_add(1, Ordering::SeqCst);\n}}\n\
                 #[vorn]\nstatic value_{name}: usize = {i};\n\
                 #[dtor]\nfn exit_{name}() {{\n    println!(\"exit {i} {place}\");\n}}\n",
                letter as u32
            ));
            values.push(format!("*value_{name}"));
            sum += i;
            expected.push(format!("exit {i} {place}"));
        }
    }
    source.push_str(&format!(
        "\nfn main() {{\n    println!(\"started {{}}\", STARTED.load(Ordering::SeqCst));\n    \
         println!(\"sum {{}}\", {});\n}}\n",
        values.join(" + ")
    ));
    expected.push(format!("started {}", values.len()));
    expected.push(format!("sum {sum}"));
    let fixture = Fixture::new("names_unicode").file("src/main.rs", &source);
    assert_prints_sorted(&fixture, &expected);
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
