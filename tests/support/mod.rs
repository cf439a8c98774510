//! Fixture crates for the integration tests: each one is written into its own
//! directory under the cargo target dir, depends on this crate by path, and is
//! built by a nested `cargo build` into one target dir shared by all fixtures,
//! so the macro crate is compiled only once.
#![allow(dead_code, unused_imports)] // each test crate uses a different part

use std::collections::BTreeMap;
use std::ffi::OsStr;
use std::fmt;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, ExitStatus, Output};

mod cargo;
mod compile_fail;
mod diagnostics;
mod fixture;
mod process;
mod tools;

pub use cargo::*;
pub use compile_fail::*;
pub use diagnostics::*;
pub use fixture::*;
pub use process::*;
pub use tools::*;
