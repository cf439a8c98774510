//! Run code at load time and at process exit.
//!
//! - `#[vorn]` on a function runs it once at load time: before `main` in an
//!   executable, when the library is loaded for a shared library.
//! - `#[vorn]` on a `static` computes its value once at load time; the name
//!   then derefs to the value.
//! - `#[dtor]` on a function runs it once at normal process exit.
//!
//! ```ignore
//! use vorn::{dtor, vorn};
//!
//! #[vorn]
//! fn hello() {
//!     println!("before main");
//! }
//!
//! #[dtor]
//! fn bye() {
//!     eprintln!("after main");
//! }
//! ```
//!
//! The expansion is done by a C++ core; this file only hands the item over
//! and turns the answer back into tokens.

use proc_macro::TokenStream;

mod abi;

/// Runs a function at load time, or computes a `static` at load time.
///
/// On a function, the function must have no visibility, no parameters and
/// no return type; it stays callable under its own name. On a `static`, the
/// static must not be `mut` nor `#[no_mangle]`; the initialiser runs once at
/// load time and the static's name derefs to the value. Arguments of the
/// attribute are ignored. The order between load-time functions and
/// statics is not defined.
#[proc_macro_attribute]
pub fn vorn(args: TokenStream, item: TokenStream) -> TokenStream {
    drop(args);
    abi::expand(abi::ATTR_VORN, item)
}

/// Runs a function once at normal process exit (return from `main`, or
/// `std::process::exit` except in a Windows executable), and for a shared
/// library also when it is unloaded.
///
/// The function must have no visibility, no parameters and no return type,
/// and must be declared at module level: the generated exit module imports
/// it with `use super::name`, which cannot see a function declared inside a
/// function body. Arguments of the attribute are ignored.
#[proc_macro_attribute]
pub fn dtor(args: TokenStream, item: TokenStream) -> TokenStream {
    drop(args);
    abi::expand(abi::ATTR_DTOR, item)
}
