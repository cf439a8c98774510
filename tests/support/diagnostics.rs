//! The compiler's diagnostics, split from its rendered output, and
//! positions in a source.

use super::*;

/// One rustc diagnostic taken from a build's stderr.
#[derive(Debug, Clone)]
pub struct Diagnostic {
    /// `error`, `error[E0308]`, `warning`, …
    pub level: String,
    /// The header's text after the level.
    pub message: String,
    /// Primary location as (file, line, column), 1-based.
    pub location: Option<(String, usize, usize)>,
    /// Every line of the diagnostic, header included.
    pub text: String,
}

/// Splits rustc's human-readable output into diagnostics: each starts at a
/// line `error…:` or `warning…:` in the first column.
pub fn diagnostics(stderr: &str) -> Vec<Diagnostic> {
    let mut found: Vec<Diagnostic> = Vec::new();
    for line in stderr.lines() {
        if let Some((level, message)) = header(line) {
            found.push(Diagnostic {
                level: level.to_owned(),
                message: message.to_owned(),
                location: None,
                text: String::new(),
            });
        }
        let Some(current) = found.last_mut() else {
            continue;
        };
        current.text.push_str(line);
        current.text.push('\n');
        if current.location.is_none() {
            if let Some(place) = line.trim_start().strip_prefix("--> ") {
                current.location = parse_location(place);
            }
        }
    }
    found
}

fn header(line: &str) -> Option<(&str, &str)> {
    let (level, message) = line.split_once(": ")?;
    let base = level.split('[').next().unwrap();
    matches!(base, "error" | "warning").then_some((level, message))
}

fn parse_location(place: &str) -> Option<(String, usize, usize)> {
    let mut parts = place.trim().rsplitn(3, ':');
    let column = parts.next()?.parse().ok()?;
    let line = parts.next()?.parse().ok()?;
    let file = parts.next()?.to_owned();
    Some((file, line, column))
}

/// 1-based line and column of the first occurrence of `needle` in `source`.
pub fn locate(source: &str, needle: &str) -> (usize, usize) {
    let offset = source
        .find(needle)
        .unwrap_or_else(|| panic!("`{needle}` not in the fixture"));
    let before = &source[..offset];
    let line = before.matches('\n').count() + 1;
    let column = before[before.rfind('\n').map_or(0, |i| i + 1)..]
        .chars()
        .count()
        + 1;
    (line, column)
}
