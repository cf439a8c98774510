//! Run code at load time and at process exit, on stable Rust, in every
//! edition.
//!
//! - [`#[vorn]`](macro@vorn) on a function runs it once at load time: before
//!   `main` in an executable, or when a shared library is loaded.
//! - [`#[vorn]`](macro@vorn) on a `static` computes its value once, at load
//!   time or on the first read if that comes earlier, on whichever thread;
//!   the name then derefs to the value, as cheaply as a forced `LazyLock`.
//! - [`#[dtor]`](macro@dtor) on a function runs it once at normal process
//!   exit.
//!
//! Supported targets: Linux, Android, the BSDs, illumos, Haiku, Fuchsia,
//! Solaris, GNU Hurd, Redox, every Apple OS, Windows, Cygwin, and with Rust
//! 1.85 or later WASI and Emscripten; anywhere else the build fails with
//! `#[vorn] is not supported on the current target`. `#![no_std]` crates can use all three forms.
//!
//! # Examples
//!
//! Each example has a `fn main` of its own, to show where things run.
//!
//! A start-up function:
//!
//! ```
//! use std::sync::atomic::{AtomicBool, Ordering};
//! use vorn::vorn;
//!
//! static READY: AtomicBool = AtomicBool::new(false);
//!
//! #[vorn]
//! fn setup() {
//!     READY.store(true, Ordering::SeqCst);
//! }
//!
//! fn main() {
//!     assert!(READY.load(Ordering::SeqCst));
//! }
//! ```
//!
//! A load-time static, read in `main`:
//!
//! ```
//! use std::collections::HashMap;
//! use vorn::vorn;
//!
//! #[vorn]
//! static PORTS: HashMap<&'static str, u16> = {
//!     let mut ports = HashMap::new();
//!     ports.insert("http", 80);
//!     ports.insert("https", 443);
//!     ports
//! };
//!
//! fn main() {
//!     assert_eq!(PORTS["https"], 443);
//!     assert_eq!(PORTS.len(), 2);
//!     // The handle only derefs: format the value, not the handle.
//!     println!("{:?}", *PORTS);
//! }
//! ```
//!
//! An exit function:
//!
//! ```
//! use std::sync::atomic::{AtomicBool, Ordering};
//! use vorn::dtor;
//!
//! static MAIN_DONE: AtomicBool = AtomicBool::new(false);
//!
//! #[dtor]
//! fn teardown() {
//!     // A panic here cannot unwind: it ends the process.
//!     assert!(MAIN_DONE.load(Ordering::SeqCst));
//!     eprintln!("teardown after main");
//! }
//!
//! fn main() {
//!     MAIN_DONE.store(true, Ordering::SeqCst);
//! }
//! ```
//!
//! In a 2015-edition crate, add `extern crate vorn;` first.
//!
//! # Linking
//!
//! A library's start-up and exit functions and its statics' initialisers run
//! only if the library is linked, and a dependency that the executable never
//! names is not linked at all. Name it once, for example with
//! `use my_library as _;` or `extern crate my_library;`.
//!
//! # When code runs
//!
//! - Start-up functions and static initialisers run once at load time,
//!   before `main` in an executable, when the library is loaded for a
//!   shared library. The order between their load-time calls is not
//!   defined, and need not be: a static's value is made on its first read,
//!   so initialisers, start-up functions and exit functions may read any
//!   `#[vorn]` static, of this crate or of another, in any order.
//! - Any thread may read a static at any time, also during load time (a
//!   thread that a start-up function starts) and while a shared library
//!   loads. Each initialiser runs exactly once, per process or per loaded
//!   library; a thread that reads while another thread makes the value
//!   waits for it: it sleeps, for 1 µs at first and up to about 1 ms, so
//!   that the maker runs whatever the threads' priorities. The load-time call itself never waits.
//!   Once made, a read is an acquire load and a compare.
//! - A static read during its own initialisation on the same thread,
//!   directly or through other statics, panics with ``#[vorn] static `NAME`
//!   was read during its own initialisation``, which ends the process.
//! - An initialiser never unwinds: a panic in it, on whichever thread, ends
//!   the process with its message, so no reader waits for a value that
//!   will not come.
//! - Initialisers that read each other on two threads at once (A's reads
//!   B while B's, on another thread, reads A) wait for each other for ever,
//!   as with `LazyLock`. So do readers of a value whose maker stops before
//!   it is made: ended by `pthread_exit`, or left behind by `fork`.
//! - Exit functions run after `main` returns or `std::process::exit` is
//!   called, and for a shared library also when it is unloaded. On Windows,
//!   `std::process::exit` in an executable skips them: there they run after
//!   a normal return from `main`, and in a DLL when it is unloaded. They do
//!   not run when the process aborts or is killed by a signal. The order
//!   between several exit functions is not defined.
//!
//! # Before `main`
//!
//! On Linux (glibc), in a start-up function or a static's initialiser,
//! `println!`, `eprintln!`, heap allocation, `std::env::args`,
//! `std::env::var`, and spawning threads work. The standard
//! library's runtime is set up only when `main` starts, though: the thread
//! is not yet named `main`, and `SIGPIPE` is not yet ignored, so printing to
//! a closed pipe ends the process by that signal. A panic cannot unwind out
//! of load-time code, with any supported compiler: it ends the process with
//! its message.
//!
//! In an executable, start-up functions may also join the threads they
//! spawn. A shared library's start-up functions and initialisers run inside
//! the dynamic loader, which holds its lock until they return, and every
//! thread that std starts needs that lock: one that waits for another
//! thread (joining it, or reading a static that a host thread is making)
//! hangs the loading, as a `LazyLock` would. With Rust 1.63,
//! `std::thread::current()` at load time aborts the process as `main`
//! starts, and in an exit function it panics (1.95 and later are not
//! affected). A large value (a megabyte or more) built in a debug build can
//! overflow the main thread's stack before `main`, which ends the process
//! by a bare `SIGSEGV`: build large data on the heap.
//!
//! # At exit
//!
//! On Linux (glibc), inside an exit function:
//!
//! - `println!`, `eprintln!`, heap allocation, thread-locals without a
//!   destructor, and spawning threads work, and so does joining them at
//!   process exit; in a shared library's exit functions that run at
//!   `dlclose`, under the dynamic loader's lock, joining a thread hangs.
//! - A thread-local with a destructor that the exiting thread has used is
//!   already destroyed: `LocalKey::with` panics, `try_with` returns `Err`.
//! - A panic cannot unwind out of an exit function: it ends the process.
//!   `println!` panics when stdout is a closed pipe, so prefer `eprintln!`
//!   or `writeln!` with the error handled.
//! - In a shared library, output without a trailing newline is lost unless
//!   you call `flush()`: nobody flushes the library's own stdout buffer.
//!
//! # Misuse
//!
//! A refused item gets a compile error at the token that causes it, and
//! stays in the crate as written, so that the rest of the code still sees
//! it:
//!
//! ```text
//! error: #[vorn] methods may not have parameters
//!  --> src/main.rs:4:9
//!   |
//! 3 | #[vorn]
//!   | ------- in this attribute macro expansion
//! 4 | fn setup(verbose: bool) {
//!   |         ^^^^^^^^^^^^^^^
//! ```
//!
//! # Trip-ups
//!
//! - **Methods.** The attributes are not supported on functions inside an
//!   `impl` or `trait` block: the compiler then reports errors about
//!   associated statics, which are about the expansion, not your code. Make
//!   it a free function that calls the method.
//! - **`#[test]`.** `#[vorn] #[test] fn …` fails to build outside test
//!   builds (``cannot find function `…` in this scope``): `#[test]` removes
//!   the function there, and the registration still calls it. Use one
//!   attribute or the other.
//! - **Printing a static.** The handle of a `#[vorn] static` derefs to the
//!   value and implements nothing else (no `Debug`, `Display`, `Clone`, …):
//!   write `println!("{:?}", *TABLE)`, not `println!("{:?}", TABLE)`, and
//!   pass `&*TABLE` to a generic function that wants a `&T`.
//! - **A static library in a C or C++ program.** The linker takes from an
//!   archive only the members that something refers to, so a start-up
//!   function, static or exit function that nothing in its codegen unit
//!   refers to is silently left out in a debug build (a release build's one
//!   unit goes as a whole when the program calls nothing of it). Link the
//!   archive whole: `-Wl,--whole-archive libmine.a -Wl,--no-whole-archive`
//!   with GNU ld and lld, `-Wl,-force_load,libmine.a` with Apple's linker,
//!   `/WHOLEARCHIVE:mine.lib` with MSVC, or with CMake 3.24 or later
//!   `target_link_libraries(app PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,mine>")`.
//!
//! # Seeing the expansion
//!
//! `vorn-expand`, a command-line tool in vorn's sources (`tools/expand`,
//! built with CMake from the same C++ core), prints a source file with
//! every `#[vorn]` and `#[dtor]` item replaced by what the attribute
//! writes. The printed file builds without vorn, to the same program.
//! `vorn-expand --help` and the tool's README say how to build and run it.
//!
//! # Features
//!
//! - `used_linker`: the registration statics of start-up functions carry
//!   `#[used(linker)]` instead of `#[used]`, which also keeps the linker from
//!   dropping them. It needs a nightly compiler and
//!   `#![feature(used_with_arg)]` in every crate of the build that uses
//!   `#[vorn]`, not only in the one that enables it: cargo unifies features
//!   across the build.
//!
//! # Building
//!
//! The expansion is done by a small C++17 core that the build script
//! compiles for the host. The compiler, its flags and an optional C++
//! runtime library come from `CXX`, `CXXFLAGS` and `CXXSTDLIB`, each also
//! read as `HOST_<NAME>` and `<NAME>_<host triple>`, as Rust's usual C/C++
//! build helper reads them.

// The expansion is done by the C++ core; this file only hands the item over
// and turns the answer back into tokens.

use proc_macro::TokenStream;

mod abi;

/// Runs a function at load time, or computes a `static` at load time.
///
/// # On a function
///
/// The function takes no parameters and returns nothing. It keeps its
/// visibility, `unsafe`, `const`, its own ABI, its attributes and doc
/// comments as written, and may stand inside another function's body. It
/// stays an ordinary function under its own name: it coerces to `fn()`, and
/// a direct call that panics unwinds as from any function. The load-time
/// call is checked as any call: a safe `#[target_feature]` function, which
/// needs `unsafe` to be called, is refused by the compiler (E0133); mark it
/// `unsafe fn` where the feature is known to be there.
///
/// ```
/// use vorn::vorn;
///
/// #[vorn]
/// pub fn hello() {
///     println!("before main");
/// }
///
/// fn main() {
///     hello(); // an ordinary function too
/// }
/// ```
///
/// # On a `static`
///
/// The initialiser is evaluated once, at load time or on the first read
/// if that comes earlier (another static's initialiser or a start-up
/// function may read it), and converted to the declared type as for a
/// plain `static`. Any thread may read it at any time; the initialiser
/// runs once. The static's attributes cover its initialiser as on a plain
/// `static`: `#[allow]`, `#[deny]`, `#[expect]` and the other lint levels
/// reach what the initialiser does, and `return` or `?` in it does not
/// compile. The name is a handle that derefs to the value (`*TABLE`,
/// `TABLE.len()`, `TABLE[3]`, `PAIR.0` of a tuple) and implements nothing
/// else: write `println!("{:?}", *TABLE)`, not `TABLE`. The value is never
/// dropped. The type must be `Sync`, with its lifetimes written out
/// (`&'static [u8]`, not `&[u8]`). An initialiser that needs `unsafe` brings
/// its own `unsafe` block. Since the initialiser runs at load time whether
/// or not anything reads the static, an unread one draws no `dead_code`
/// warning.
///
/// ```
/// use vorn::vorn;
///
/// #[vorn]
/// pub static TABLE: Vec<u32> = (0..10).map(|x| x * x).collect();
///
/// fn main() {
///     assert_eq!(TABLE[3], 9);
///     println!("{:?}", *TABLE);
/// }
/// ```
///
/// # Refused
///
/// Arguments of the attribute are ignored. These items are refused with a
/// compile error at the token shown, and stay as written:
///
/// | item | at | message |
/// |---|---|---|
/// | anything but a function with a body or a typed, initialised `static` | its keyword | `#[vorn] items must be functions or static globals` |
/// | an `async fn` | `async` | `#[vorn] methods must not be async` |
/// | a function with generic parameters or lifetimes | `<` | `#[vorn] methods must not have generic parameters` |
/// | a function with parameters, a C-variadic `...` included | the parameter list | `#[vorn] methods may not have parameters` |
/// | a function with a return type, `-> ()` included | the type | `#[vorn] methods must not have return types` |
/// | a function with a `where` clause | `where` | `#[vorn] methods must not have where clauses` |
/// | `static mut` | `mut` | `#[vorn]-annotated static objects must not be mutable` |
/// | a `static` with `#[no_mangle]`, `#[export_name]` or `#[link_section]` (also under `unsafe(...)`) | the attribute | `#[vorn]-annotated static objects do not support #[no_mangle]` (or `#[export_name]`, `#[link_section]`) |
/// | any item, on an unsupported target | the attribute | `#[vorn] is not supported on the current target` |
///
/// The order between load-time functions and statics is not defined; any of
/// them may read any `#[vorn]` static.
#[proc_macro_attribute]
pub fn vorn(args: TokenStream, item: TokenStream) -> TokenStream {
    drop(args);
    abi::expand(abi::ATTR_VORN, item)
}

/// Runs a function once at normal process exit.
///
/// It runs after `main` returns or `std::process::exit` is called, and for
/// a shared library also when it is unloaded; on Windows,
/// `std::process::exit` in an executable skips it. It does not run when the
/// process aborts or is killed by a signal. See the [crate
/// documentation](crate#at-exit) for what works inside it.
///
/// The function has the shape of a start-up function: no parameters, no
/// return type; its visibility, `unsafe`, ABI and attributes are kept, it
/// may stand inside another function's body, and it stays callable.
///
/// ```
/// use vorn::dtor;
///
/// #[dtor]
/// fn bye() {
///     eprintln!("after main");
/// }
///
/// fn main() {}
/// ```
///
/// # Refused
///
/// Arguments of the attribute are ignored. Anything but a function with a
/// body fails to parse (the compiler's "expected `fn`" or "expected `{`"),
/// and these are refused with a compile error at the token shown:
///
/// | function | at | message |
/// |---|---|---|
/// | `async` | `async` | `#[dtor] methods must not be async` |
/// | with generic parameters or lifetimes | `<` | `#[dtor] methods must not have generic parameters` |
/// | with parameters, a C-variadic `...` included | the parameter list | `#[dtor] methods may not have parameters` |
/// | with a return type, `-> ()` included | the type | `#[dtor] methods must not have return types` |
/// | with a `where` clause | `where` | `#[dtor] methods must not have where clauses` |
/// | any, on an unsupported target | the attribute | `#[dtor] is not supported on the current target` |
#[proc_macro_attribute]
pub fn dtor(args: TokenStream, item: TokenStream) -> TokenStream {
    drop(args);
    abi::expand(abi::ATTR_DTOR, item)
}
