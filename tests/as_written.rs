//! An item under `#[vorn]` or `#[dtor]` means what it means as written. Each
//! row of the table is compiled twice, in every edition, with `-D warnings`:
//! once as written without the attribute, the oracle, and once under it.
//! The attribute stands on the line of the item and the plain variant has a
//! comment of the same length in its place, so both report diagnostics at
//! the same lines and columns. The macro crate is built once; every variant
//! is then compiled by `rustc` itself, in parallel.
mod support;

use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::{fs, thread};

use support::{all_there, diagnostics, locate, report, text, tmp_path, Fixture, EDITIONS};

/// What a row expects of its two variants in one edition.
#[derive(Clone, Copy, Debug)]
enum Expect {
    /// Both build, and their runs succeed with the same output.
    Same,
    /// Both fail to build, with the same errors at the same places.
    SameErrors,
    /// Under the attribute the build fails with exactly the macro's refusal
    /// at the first occurrence of the token in the row; its other errors are
    /// also the plain variant's.
    Refused(&'static str, &'static str),
    /// Under the attribute the build fails with the compiler's error
    /// containing the text, at the token, which the plain variant does not
    /// give: the expansion's own use of the item is checked as any other.
    /// Its other errors are also the plain variant's.
    CompilerRefused(&'static str, &'static str),
    /// Both fail with an error at the token, whatever their wording: the
    /// compiler words it for the context the item stands in, and an
    /// initialiser under the attribute stands in a function. Any other error
    /// of the attribute's variant is also the plain variant's.
    ErrorsAtSameToken(&'static str),
    /// The plain variant fails with just the lint error containing the text,
    /// at the token; under the attribute it builds and runs. The known
    /// divergence of an unused item: its load-time call or registration
    /// uses it, so it draws no `dead_code`.
    Unlinted(&'static str, &'static str),
    /// An initialiser that only runs at run time: the plain variant fails with
    /// the compiler's errors of a constant context (`E0010`, `E0015`), and
    /// under the attribute the run prints this.
    RunTime(&'static str),
    /// `SameErrors` in 2015, where `async` is no keyword, else the other.
    From2018(&'static Expect),
    /// `SameErrors` in 2024, where the attribute needs `unsafe(..)`, else the
    /// other.
    Before2024(&'static Expect),
    /// A known divergence: the row breaks its expectation, the first field,
    /// and the attribute's variant gives an error containing the text, at
    /// the token, which the plain variant does not give. The row fails once
    /// the expectation holds.
    Observed(&'static Expect, &'static str, &'static str),
}

use Expect::*;

const VORN_ASYNC: &str = "#[vorn] methods must not be async";
const DTOR_ASYNC: &str = "#[dtor] methods must not be async";
const VORN_GENERICS: &str = "#[vorn] methods must not have generic parameters";
const DTOR_GENERICS: &str = "#[dtor] methods must not have generic parameters";
const VORN_WHERE: &str = "#[vorn] methods must not have where clauses";
const DTOR_WHERE: &str = "#[dtor] methods must not have where clauses";
const VORN_PARAMETERS: &str = "#[vorn] methods may not have parameters";
const DTOR_PARAMETERS: &str = "#[dtor] methods may not have parameters";
const STATIC_MUT: &str = "#[vorn]-annotated static objects must not be mutable";
const STATIC_NO_MANGLE: &str = "#[vorn]-annotated static objects do not support #[no_mangle]";
const STATIC_EXPORT_NAME: &str = "#[vorn]-annotated static objects do not support #[export_name]";
const STATIC_LINK_SECTION: &str = "#[vorn]-annotated static objects do not support #[link_section]";
/// The compiler's error for a call of a safe `#[target_feature]` function
/// from a function without the feature.
const TARGET_FEATURE_CALL: &str = "with `#[target_feature]` is unsafe";

/// `main` of a row whose function `f` records its effect with `see`.
const CALL_F: &str = "f();\n    println!(\"{}\", seen());";
/// `main` of a row whose static `X` is read whole.
const PRINT_X: &str = "println!(\"{:?}\", val!(X));";
/// `main` of a row whose static `X` the attribute refuses: the static stays
/// as written, so it is read as a plain one.
const READ_REFUSED: &str = "println!(\"{}\", X);";

/// Rows: a name, the items, the body of `main`, and what the row expects.
/// A start-up function's effect is idempotent, since it also runs at load
/// time; an exit function's run at exit prints nothing. Every row uses each
/// static it declares, except where that is the point.
const ROWS: &[(&str, &str, &str, Expect)] = &[
    // Start-up functions: the plain shapes.
    ("fn", "#[vorn] fn f() {\n    see(1);\n}", CALL_F, Same),
    ("fn_arguments", "#[vorn(ignored)] fn f() {\n    see(1);\n}", CALL_F, Same),
    ("fn_pub", "#[vorn] pub(crate) fn f() {\n    see(1);\n}", CALL_F, Same),
    ("fn_unsafe", "#[vorn] unsafe fn f() {\n    see(1);\n}", "unsafe { f() };\n    println!(\"{}\", seen());", Same),
    ("fn_const", "#[vorn] const fn f() {}", "const _: () = f();\n    f();\n    println!(\"const\");", Same),
    (
        "fn_extern_c",
        "#[vorn] extern \"C\" fn f() {\n    see(1);\n}",
        "let g: extern \"C\" fn() = f;\n    g();\n    println!(\"{}\", seen());",
        Same,
    ),
    (
        "fn_unsafe_extern_c",
        "#[vorn] unsafe extern \"C\" fn f() {\n    see(1);\n}",
        "unsafe { f() };\n    println!(\"{}\", seen());",
        Same,
    ),
    (
        "fn_pointer",
        "#[vorn] fn f() {\n    see(1);\n}",
        "let g: fn() = f;\n    g();\n    println!(\"{} {}\", seen(), std::any::type_name_of_val(&f));",
        Same,
    ),
    (
        "fn_in_module",
        "mod m {\n    #[::vorn::vorn] pub fn f() {\n        super::see(module_path!().len());\n    }\n}",
        "m::f();\n    println!(\"{}\", seen());",
        Same,
    ),
    (
        "fn_nested",
        "",
        "#[vorn] fn f() {\n        see(4);\n    }\n    f();\n    println!(\"{}\", seen());",
        Same,
    ),
    (
        "fn_location_macros",
        "#[vorn] fn f() {\n    see(line!() as usize * 100 + column!() as usize);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_from_macro",
        "macro_rules! make {\n    ($v:expr) => {\n        #[vorn] fn f() {\n            see($v);\n        }\n    };\n}\nmake!(3);",
        CALL_F,
        Same,
    ),
    // Lint levels on start-up functions, before and after the attribute.
    (
        "fn_allow",
        "#[vorn] #[allow(unused_variables)] fn f() {\n    let x = 1;\n    see(2);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_allow_first",
        "#[allow(unused_variables)]\n#[vorn] fn f() {\n    let x = 1;\n    see(2);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_allow_inner",
        "#[vorn] fn f() {\n    #![allow(unused_variables)]\n    let x = 1;\n    see(2);\n}",
        CALL_F,
        Same,
    ),
    ("fn_unused_variable", "#[vorn] fn f() {\n    let x = 1;\n    see(2);\n}", CALL_F, SameErrors),
    // Known divergence: an unused start-up or exit function draws no
    // `dead_code`, since its load-time registration uses it.
    (
        "fn_unused",
        "#[vorn] fn f() {\n    see(2);\n}",
        "",
        Unlinted("function `f` is never used", "f()"),
    ),
    ("fn_unused_allowed", "#[vorn] #[allow(dead_code)] fn f() {\n    see(2);\n}", "", Same),
    (
        "fn_warn",
        "#[vorn] #[warn(unused_variables)] fn f() {\n    let x = 1;\n    see(2);\n}",
        CALL_F,
        SameErrors,
    ),
    (
        "fn_deny",
        "#[vorn] #[deny(unused_variables)] fn f() {\n    let x = 1;\n    see(2);\n}",
        CALL_F,
        SameErrors,
    ),
    (
        "fn_forbid",
        "#[vorn] #[forbid(unused_variables)] fn f() {\n    let x = 1;\n    see(2);\n}",
        CALL_F,
        SameErrors,
    ),
    (
        "fn_forbid_kept",
        "#[vorn] #[forbid(unused_variables, deprecated, unsafe_code, non_snake_case)] fn f() {\n    see(2);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_forbid_unsafe_code_module",
        "mod m {\n    #![forbid(unsafe_code)]\n    #[::vorn::vorn] pub fn f() {\n        super::see(2);\n    }\n}",
        "m::f();\n    println!(\"{}\", seen());",
        Same,
    ),
    (
        "fn_expect",
        "#[vorn] #[expect(unused_variables)] fn f() {\n    let x = 1;\n    see(2);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_expect_unfulfilled",
        "#[vorn] #[expect(unused_variables)] fn f() {\n    see(2);\n}",
        CALL_F,
        SameErrors,
    ),
    (
        "fn_allow_non_snake_case",
        "#[vorn] #[allow(non_snake_case)] fn Upper() {\n    see(3);\n}",
        "Upper();\n    println!(\"{}\", seen());",
        Same,
    ),
    (
        "fn_non_snake_case",
        "#[vorn] fn Upper() {\n    see(3);\n}",
        "Upper();\n    println!(\"{}\", seen());",
        SameErrors,
    ),
    (
        "fn_unknown_lint",
        "#[vorn] #[allow(no_such_lint)] fn f() {\n    see(3);\n}",
        CALL_F,
        SameErrors,
    ),
    ("fn_tool_lint", "#[vorn] #[allow(clippy::all)] fn f() {\n    see(3);\n}", CALL_F, Same),
    ("fn_tool_attribute", "#[vorn] #[rustfmt::skip] fn f() {\n    see(3);\n}", CALL_F, Same),
    // Other attributes on start-up functions.
    (
        "fn_deprecated",
        "#[vorn] #[deprecated(note = \"old\")] fn f() {\n    see(4);\n}",
        "#[allow(deprecated)]\n    f();\n    println!(\"{}\", seen());",
        Same,
    ),
    (
        "fn_deprecated_called",
        "#[vorn] #[deprecated] fn f() {\n    see(4);\n}",
        CALL_F,
        SameErrors,
    ),
    (
        "fn_must_use",
        "#[vorn] #[must_use] fn f() {\n    see(4);\n}",
        "let _ = f();\n    println!(\"{}\", seen());",
        Same,
    ),
    ("fn_must_use_unused", "#[vorn] #[must_use] fn f() {\n    see(4);\n}", CALL_F, SameErrors),
    ("fn_inline", "#[vorn] #[inline] fn f() {\n    see(4);\n}", CALL_F, Same),
    ("fn_inline_always", "#[vorn] #[inline(always)] fn f() {\n    see(4);\n}", CALL_F, Same),
    ("fn_inline_never", "#[vorn] #[inline(never)] fn f() {\n    see(4);\n}", CALL_F, Same),
    ("fn_cold", "#[vorn] #[cold] fn f() {\n    see(4);\n}", CALL_F, Same),
    (
        "fn_track_caller",
        "#[vorn] #[track_caller] fn f() {\n    see(std::panic::Location::caller().line() as usize);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_export_name",
        "#[vorn] #[unsafe(export_name = \"as_written_f\")] fn f() {\n    see(5);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_export_name_bare",
        "#[vorn] #[export_name = \"as_written_f\"] fn f() {\n    see(5);\n}",
        CALL_F,
        Before2024(&Same),
    ),
    (
        "fn_link_section",
        "#[vorn] #[unsafe(link_section = \".text.as_written\")] fn f() {\n    see(5);\n}",
        CALL_F,
        Same,
    ),
    ("fn_no_mangle", "#[vorn] #[unsafe(no_mangle)] fn f() {\n    see(5);\n}", CALL_F, Same),
    ("fn_no_mangle_bare", "#[vorn] #[no_mangle] fn f() {\n    see(5);\n}", CALL_F, Before2024(&Same)),
    ("fn_doc_comment", "/// Records 6.\n#[vorn] fn f() {\n    see(6);\n}", CALL_F, Same),
    ("fn_doc_comment_after", "#[vorn]\n/// Records 6.\nfn f() {\n    see(6);\n}", CALL_F, Same),
    (
        "fn_doc_attributes",
        "#[vorn] #[doc = \"Records 6.\"] #[doc(hidden)] #[doc(alias = \"six\")] fn f() {\n    see(6);\n}",
        CALL_F,
        Same,
    ),
    ("fn_cfg_true", "#[cfg(all())] #[vorn] fn f() {\n    see(7);\n}", CALL_F, Same),
    (
        "fn_cfg_choice",
        "#[vorn] #[cfg(any())] fn f() {\n    see(7);\n}\n#[vorn] #[cfg(all())] fn f() {\n    see(8);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_cfg_choice_first",
        "#[cfg(any())] #[vorn] fn f() {\n    see(7);\n}\n#[cfg(all())] #[vorn] fn f() {\n    see(8);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_cfg_false",
        "#[::vorn::vorn] #[cfg(any())] fn f() {\n    see(7);\n}",
        "println!(\"{}\", seen());",
        Same,
    ),
    (
        "fn_cfg_attr_true",
        "#[vorn] #[cfg_attr(all(), allow(unused_variables), inline)] fn f() {\n    let x = 1;\n    see(8);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_cfg_attr_false",
        "#[vorn] #[cfg_attr(any(), allow(unused_variables))] fn f() {\n    let x = 1;\n    see(8);\n}",
        CALL_F,
        SameErrors,
    ),
    (
        "fn_cfg_attr_deprecated",
        "#[vorn] #[cfg_attr(all(), deprecated)] fn f() {\n    see(8);\n}",
        CALL_F,
        SameErrors,
    ),
    // Bodies of start-up functions.
    (
        "fn_return",
        "#[vorn] fn f() {\n    see(9);\n    if seen() == 9 {\n        return;\n    }\n    see(10);\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_labelled_block",
        "#[vorn] fn f() {\n    see('a: {\n        if seen() < 100 {\n            break 'a 9;\n        }\n        10\n    });\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_unsafe_block",
        "unsafe fn nine() -> usize {\n    9\n}\n#[vorn] fn f() {\n    see(unsafe { nine() });\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_unsafe_call",
        "unsafe fn nine() -> usize {\n    9\n}\n#[vorn] fn f() {\n    see(nine());\n}",
        CALL_F,
        SameErrors,
    ),
    (
        "fn_unsafe_op_in_unsafe_fn",
        "unsafe fn nine() -> usize {\n    9\n}\n#[vorn] unsafe fn f() {\n    see(nine());\n}",
        "unsafe { f() };\n    println!(\"{}\", seen());",
        Before2024(&Same),
    ),
    ("fn_inline_const", "#[vorn] fn f() {\n    see(const { 3 * 4 });\n}", CALL_F, Same),
    (
        "fn_closure",
        "#[vorn] fn f() {\n    let g = |x: usize| x + 1;\n    see(g(11));\n}",
        CALL_F,
        Same,
    ),
    (
        "fn_async_block",
        "#[vorn] fn f() {\n    let _future = async { 1 };\n    see(12);\n}",
        CALL_F,
        From2018(&Same),
    ),
    ("fn_await", "#[vorn] fn f() {\n    async {}.await;\n}", CALL_F, SameErrors),
    ("fn_mismatched_types", "#[vorn] fn f() {\n    see(\"text\");\n}", CALL_F, SameErrors),
    // Start-up functions of shapes the attribute refuses.
    ("fn_async", "#[vorn] async fn f() {}", "let _ = f();", Refused(VORN_ASYNC, "async")),
    ("fn_generic", "#[vorn] fn f<T>() {}", "f::<u8>();", Refused(VORN_GENERICS, "<")),
    ("fn_lifetime", "#[vorn] fn f<'a>() {}", "f();", Refused(VORN_GENERICS, "<")),
    ("fn_const_generic", "#[vorn] fn f<const N: usize>() {}", "f::<1>();", Refused(VORN_GENERICS, "<")),
    ("fn_where", "#[vorn] fn f()\nwhere\n    String: Copy,\n{\n}", "f();", Refused(VORN_WHERE, "where")),
    ("fn_where_true", "#[vorn] fn f()\nwhere\n    u8: Copy,\n{\n}", "f();", Refused(VORN_WHERE, "where")),
    (
        "fn_variadic",
        "#[vorn] unsafe extern \"C\" fn f(_: ...) {}",
        "",
        Refused(VORN_PARAMETERS, "(_: ...)"),
    ),
    // Exit functions.
    ("dtor", "#[dtor] fn f() {\n    see(1);\n}", CALL_F, Same),
    ("dtor_arguments", "#[dtor(ignored)] fn f() {\n    see(1);\n}", CALL_F, Same),
    (
        "dtor_unused",
        "#[dtor] fn f() {\n    see(2);\n}",
        "",
        Unlinted("function `f` is never used", "f()"),
    ),
    ("dtor_unsafe", "#[dtor] unsafe fn f() {\n    see(1);\n}", "unsafe { f() };\n    println!(\"{}\", seen());", Same),
    (
        "dtor_extern_c",
        "#[dtor] extern \"C\" fn f() {\n    see(1);\n}",
        "let g: extern \"C\" fn() = f;\n    g();\n    println!(\"{}\", seen());",
        Same,
    ),
    ("dtor_nested", "", "#[dtor] fn f() {\n        see(4);\n    }\n    f();\n    println!(\"{}\", seen());", Same),
    ("dtor_and_vorn", "#[dtor] #[vorn] fn f() {\n    see(1);\n}", CALL_F, Same),
    ("vorn_and_dtor", "#[vorn] #[dtor] fn f() {\n    see(1);\n}", CALL_F, Same),
    (
        "dtor_allow",
        "#[dtor] #[allow(unused_variables)] fn f() {\n    let x = 1;\n    see(2);\n}",
        CALL_F,
        Same,
    ),
    (
        "dtor_warn",
        "#[dtor] #[warn(unused_variables)] fn f() {\n    let x = 1;\n    see(2);\n}",
        CALL_F,
        SameErrors,
    ),
    (
        "dtor_forbid_kept",
        "#[dtor] #[forbid(unused_variables, deprecated, unsafe_code, non_snake_case)] fn f() {\n    see(2);\n}",
        CALL_F,
        Same,
    ),
    (
        "dtor_expect",
        "#[dtor] #[expect(unused_variables)] fn f() {\n    let x = 1;\n    see(2);\n}",
        CALL_F,
        Same,
    ),
    (
        "dtor_expect_unfulfilled",
        "#[dtor] #[expect(unused_variables)] fn f() {\n    see(2);\n}",
        CALL_F,
        SameErrors,
    ),
    (
        "dtor_deprecated",
        "#[dtor] #[deprecated(note = \"old\")] fn f() {\n    see(4);\n}",
        "#[allow(deprecated)]\n    f();\n    println!(\"{}\", seen());",
        Same,
    ),
    ("dtor_deprecated_called", "#[dtor] #[deprecated] fn f() {\n    see(4);\n}", CALL_F, SameErrors),
    (
        "dtor_must_use",
        "#[dtor] #[must_use] fn f() {\n    see(4);\n}",
        "let _ = f();\n    println!(\"{}\", seen());",
        Same,
    ),
    ("dtor_must_use_unused", "#[dtor] #[must_use] fn f() {\n    see(4);\n}", CALL_F, SameErrors),
    ("dtor_inline_cold", "#[dtor] #[inline] #[cold] fn f() {\n    see(4);\n}", CALL_F, Same),
    (
        "dtor_track_caller",
        "#[dtor] #[track_caller] fn f() {\n    see(std::panic::Location::caller().line() as usize);\n}",
        CALL_F,
        Same,
    ),
    (
        "dtor_export_name",
        "#[dtor] #[unsafe(export_name = \"as_written_f\")] fn f() {\n    see(5);\n}",
        CALL_F,
        Same,
    ),
    (
        "dtor_link_section",
        "#[dtor] #[unsafe(link_section = \".text.as_written\")] fn f() {\n    see(5);\n}",
        CALL_F,
        Same,
    ),
    ("dtor_no_mangle", "#[dtor] #[unsafe(no_mangle)] fn f() {\n    see(5);\n}", CALL_F, Same),
    ("dtor_doc", "/// Records 6.\n#[dtor] #[doc(alias = \"six\")] fn f() {\n    see(6);\n}", CALL_F, Same),
    (
        "dtor_cfg_choice",
        "#[dtor] #[cfg(any())] fn f() {\n    see(7);\n}\n#[dtor] #[cfg(all())] fn f() {\n    see(8);\n}",
        CALL_F,
        Same,
    ),
    (
        "dtor_cfg_attr",
        "#[dtor] #[cfg_attr(all(), allow(unused_variables))] fn f() {\n    let x = 1;\n    see(8);\n}",
        CALL_F,
        Same,
    ),
    (
        "dtor_return",
        "#[dtor] fn f() {\n    see(9);\n    if seen() == 9 {\n        return;\n    }\n    see(10);\n}",
        CALL_F,
        Same,
    ),
    ("dtor_await", "#[dtor] fn f() {\n    async {}.await;\n}", CALL_F, SameErrors),
    ("dtor_async", "#[dtor] async fn f() {}", "let _ = f();", Refused(DTOR_ASYNC, "async")),
    ("dtor_generic", "#[dtor] fn f<T>() {}", "f::<u8>();", Refused(DTOR_GENERICS, "<")),
    ("dtor_lifetime", "#[dtor] fn f<'a>() {}", "f();", Refused(DTOR_GENERICS, "<")),
    ("dtor_where", "#[dtor] fn f()\nwhere\n    String: Copy,\n{\n}", "f();", Refused(DTOR_WHERE, "where")),
    (
        "dtor_variadic",
        "#[dtor] unsafe extern \"C\" fn f(_: ...) {}",
        "",
        Refused(DTOR_PARAMETERS, "(_: ...)"),
    ),
    // Load-time statics: the plain shapes.
    ("static", "#[vorn] static X: u32 = 6 * 7;", PRINT_X, Same),
    ("static_pub", "#[vorn] pub static X: u32 = 6 * 7;", PRINT_X, Same),
    (
        "static_in_module",
        "mod m {\n    #[::vorn::vorn] pub(crate) static X: &'static str = module_path!();\n}",
        "println!(\"{}\", val!(m::X));",
        Same,
    ),
    ("static_local", "", "#[vorn] static X: u32 = 6 * 7;\n    println!(\"{}\", val!(X));", Same),
    ("static_block", "#[vorn] static X: u32 = {\n    let y = 3;\n    y * 2\n};", PRINT_X, Same),
    (
        "static_tuple_fields",
        "#[vorn] static PAIR: (u32, &'static str) = (7, \"seven\");",
        "println!(\"{} {}\", PAIR.0, PAIR.1);",
        Same,
    ),
    (
        "static_cell_field",
        "pub struct Wrapper(pub core::cell::Cell<u32>);\nunsafe impl Sync for Wrapper {}\n#[vorn] static MEM: Wrapper = Wrapper(core::cell::Cell::new(8));",
        "println!(\"{}\", MEM.0.get());",
        Same,
    ),
    (
        "static_named_as_type",
        "pub struct Settings {\n    pub port: u16,\n}\n#[vorn] #[allow(non_upper_case_globals)] static Settings: Settings = Settings { port: 80 };",
        "println!(\"{}\", Settings.port);",
        Same,
    ),
    (
        "static_array",
        "#[vorn] static X: [u32; 3] = [1, 2, 3];",
        "println!(\"{} {} {:?}\", X[1], X.len(), val!(X));",
        Same,
    ),
    ("static_slice", "#[vorn] static X: &'static [u8] = &[1, 2, 3];", PRINT_X, Same),
    ("static_str", "#[vorn] static X: &'static str = \"vorn\";", "println!(\"{} {}\", X.len(), &X[1..]);", Same),
    ("static_reference", "static A: u32 = 5;\n#[vorn] static X: &'static u32 = &A;", PRINT_X, Same),
    (
        "static_dyn",
        "#[vorn] static X: &'static (dyn std::fmt::Debug + Sync) = &5;",
        PRINT_X,
        Same,
    ),
    ("static_vec_new", "#[vorn] static X: Vec<u32> = Vec::new();", PRINT_X, Same),
    (
        "static_mutex",
        "#[vorn] static X: std::sync::Mutex<Vec<u32>> = std::sync::Mutex::new(Vec::new());",
        "X.lock().unwrap().push(1);\n    println!(\"{:?}\", X.lock().unwrap());",
        Same,
    ),
    (
        "static_atomic",
        "#[vorn] static X: std::sync::atomic::AtomicU32 = std::sync::atomic::AtomicU32::new(1);",
        "X.fetch_add(1, std::sync::atomic::Ordering::SeqCst);\n    println!(\"{:?}\", val!(X));",
        Same,
    ),
    ("static_unit", "#[vorn] static X: () = ();", PRINT_X, Same),
    (
        "static_from_macro",
        "macro_rules! make {\n    ($v:expr) => {\n        #[vorn] static X: u32 = $v;\n    };\n}\nmake!(3);",
        PRINT_X,
        Same,
    ),
    ("static_option_fn", "#[vorn] static X: Option<fn()> = None;", "println!(\"{}\", X.is_none());", Same),
    (
        "static_closure",
        "#[vorn] static X: fn(u32) -> u32 = |x| x + 1;",
        "println!(\"{}\", (*val!(X))(2));",
        Same,
    ),
    (
        "static_boxed_closure",
        "#[vorn] static X: Box<dyn Fn(u32) -> u32 + Sync + Send> = Box::new(|x| x * 2);",
        "println!(\"{}\", (*val!(X))(3));",
        RunTime("6\n"),
    ),
    (
        "static_vec_macro",
        "#[vorn] static X: Vec<u32> = vec![1, 2];",
        PRINT_X,
        RunTime("[1, 2]\n"),
    ),
    (
        "static_string_from",
        "#[vorn] static X: String = String::from(\"vorn\");",
        PRINT_X,
        RunTime("\"vorn\"\n"),
    ),
    (
        "static_labelled_block",
        "#[vorn] static X: u32 = 'a: {\n    if 1 < 2 {\n        break 'a 1;\n    }\n    2\n};",
        PRINT_X,
        Same,
    ),
    (
        "static_unsafe_block",
        "const unsafe fn nine() -> u32 {\n    9\n}\n#[vorn] static X: u32 = unsafe { nine() };",
        PRINT_X,
        Same,
    ),
    (
        "static_unsafe_call",
        "const unsafe fn nine() -> u32 {\n    9\n}\n#[vorn] static X: u32 = nine();",
        PRINT_X,
        SameErrors,
    ),
    ("static_inline_const", "#[vorn] static X: u32 = const { 3 * 4 };", PRINT_X, Same),
    ("static_mismatched_types", "#[vorn] static X: u32 = \"text\";", PRINT_X, SameErrors),
    ("static_unused_unsafe", "#[vorn] static X: u32 = unsafe { 1 };", PRINT_X, SameErrors),
    ("static_break_value", "#[vorn] static X: u32 = loop {\n    break 3;\n};", PRINT_X, Same),
    (
        "static_question_mark",
        "#[vorn] static X: u32 = {\n    let v: Option<u32> = Some(1);\n    v?\n};",
        PRINT_X,
        ErrorsAtSameToken("?"),
    ),
    ("static_await", "#[vorn] static X: u32 = async { 1 }.await;", PRINT_X, SameErrors),
    // Lint levels on statics.
    (
        "static_allow_deprecated",
        "#[deprecated]\nconst fn old() -> u32 {\n    1\n}\n#[vorn] #[allow(deprecated)] static X: u32 = old();",
        PRINT_X,
        Same,
    ),
    (
        "static_allow_deprecated_first",
        "#[deprecated]\nconst fn old() -> u32 {\n    1\n}\n#[allow(deprecated)]\n#[vorn] static X: u32 = old();",
        PRINT_X,
        Same,
    ),
    (
        "static_expect_deprecated",
        "#[deprecated]\nconst fn old() -> u32 {\n    1\n}\n#[vorn] #[expect(deprecated)] static X: u32 = old();",
        PRINT_X,
        Same,
    ),
    (
        "static_expect_deprecated_first",
        "#[deprecated]\nconst fn old() -> u32 {\n    1\n}\n#[expect(deprecated)]\n#[vorn] static X: u32 = old() + old();",
        PRINT_X,
        Same,
    ),
    (
        "static_expect_unfulfilled",
        "#[vorn] #[expect(deprecated)] static X: u32 = 1;",
        PRINT_X,
        SameErrors,
    ),
    (
        "static_deprecated_call",
        "#[deprecated]\nconst fn old() -> u32 {\n    1\n}\n#[vorn] static X: u32 = old();",
        PRINT_X,
        SameErrors,
    ),
    (
        "static_warn_deprecated",
        "#[deprecated]\nconst fn old() -> u32 {\n    1\n}\n#[vorn] #[warn(deprecated)] static X: u32 = old();",
        PRINT_X,
        SameErrors,
    ),
    (
        "static_deny_deprecated",
        "#[deprecated]\nconst fn old() -> u32 {\n    1\n}\n#[vorn] #[deny(deprecated)] static X: u32 = old();",
        PRINT_X,
        SameErrors,
    ),
    (
        "static_forbid_deprecated",
        "#[deprecated]\nconst fn old() -> u32 {\n    1\n}\n#[vorn] #[forbid(deprecated)] static X: u32 = old();",
        PRINT_X,
        SameErrors,
    ),
    (
        "static_forbid_kept",
        "#[vorn] #[forbid(unused_variables, deprecated, unsafe_code, non_upper_case_globals, dead_code)] static X: u32 = 1;",
        PRINT_X,
        Same,
    ),
    (
        "static_forbid_unsafe_code_module",
        "mod m {\n    #![forbid(unsafe_code)]\n    #[::vorn::vorn] pub static X: u32 = 1;\n}",
        "println!(\"{}\", val!(m::X));",
        Same,
    ),
    (
        "static_allow_unused_variables",
        "#[vorn] #[allow(unused_variables)] static X: u32 = {\n    let y = 1;\n    2\n};",
        PRINT_X,
        Same,
    ),
    ("static_unused_variable", "#[vorn] static X: u32 = {\n    let y = 1;\n    2\n};", PRINT_X, SameErrors),
    (
        "static_allow_lower_case",
        "#[vorn] #[allow(non_upper_case_globals)] static x: u32 = 1;",
        "println!(\"{}\", val!(x));",
        Same,
    ),
    ("static_lower_case", "#[vorn] static x: u32 = 1;", "println!(\"{}\", val!(x));", SameErrors),
    ("static_unknown_lint", "#[vorn] #[allow(no_such_lint)] static X: u32 = 1;", PRINT_X, SameErrors),
    // Known divergence: an unused `#[vorn] static` draws no `dead_code`,
    // since its initialiser runs at load time.
    ("static_unused", "#[vorn] static X: u32 = 1;", "", Unlinted("static `X` is never used", "X")),
    ("static_unused_allowed", "#[vorn] #[allow(dead_code)] static X: u32 = 1;", "", Same),
    // Other attributes on statics.
    (
        "static_deprecated",
        "#[vorn] #[deprecated(note = \"old\")] static X: u32 = 1;",
        "#[allow(deprecated)]\n    let x = val!(X);\n    println!(\"{}\", x);",
        Same,
    ),
    ("static_deprecated_read", "#[vorn] #[deprecated] static X: u32 = 1;", PRINT_X, SameErrors),
    ("static_must_use", "#[vorn] #[must_use] static X: u32 = 1;", PRINT_X, SameErrors),
    ("static_inline", "#[vorn] #[inline] static X: u32 = 1;", PRINT_X, SameErrors),
    ("static_cold", "#[vorn] #[cold] static X: u32 = 1;", PRINT_X, SameErrors),
    ("static_track_caller", "#[vorn] #[track_caller] static X: u32 = 1;", PRINT_X, SameErrors),
    ("static_used", "#[vorn] #[used] static X: u32 = 1;", PRINT_X, Same),
    ("static_doc_comment", "/// Forty-two.\n#[vorn] static X: u32 = 42;", PRINT_X, Same),
    ("static_doc_comment_after", "#[vorn]\n/// Forty-two.\nstatic X: u32 = 42;", PRINT_X, Same),
    (
        "static_doc_attributes",
        "#[vorn] #[doc = \"Forty-two.\"] #[doc(hidden)] #[doc(alias = \"answer\")] static X: u32 = 42;",
        PRINT_X,
        Same,
    ),
    ("static_cfg_true", "#[cfg(all())] #[vorn] static X: u32 = 1;", PRINT_X, Same),
    (
        "static_cfg_false",
        "#[::vorn::vorn] #[cfg(any())] static X: u32 = 1;",
        "println!(\"none\");",
        Same,
    ),
    (
        "static_cfg_choice",
        "#[vorn] #[cfg(any())] static X: u32 = 1;\n#[vorn] #[cfg(all())] static X: u32 = 2;",
        PRINT_X,
        Same,
    ),
    (
        "static_cfg_choice_first",
        "#[cfg(any())] #[vorn] static X: u32 = 1;\n#[cfg(all())] #[vorn] static X: u32 = 2;",
        PRINT_X,
        Same,
    ),
    (
        "static_cfg_attr_true",
        "#[vorn] #[cfg_attr(all(), allow(unused_variables), doc = \"Two.\")] static X: u32 = {\n    let y = 1;\n    2\n};",
        PRINT_X,
        Same,
    ),
    (
        "static_cfg_attr_false",
        "#[vorn] #[cfg_attr(any(), allow(unused_variables))] static X: u32 = {\n    let y = 1;\n    2\n};",
        PRINT_X,
        SameErrors,
    ),
    // Statics the attribute refuses: the symbol's attributes would name or
    // place the handle, not the value.
    ("static_mut", "#[vorn] static mut X: u32 = 1;", "let _ = unsafe { X };", Refused(STATIC_MUT, "mut")),
    (
        "static_no_mangle",
        "#[vorn] #[unsafe(no_mangle)] static X: u32 = 1;",
        READ_REFUSED,
        Refused(STATIC_NO_MANGLE, "[unsafe(no_mangle)]"),
    ),
    (
        "static_no_mangle_bare",
        "#[vorn] #[no_mangle] static X: u32 = 1;",
        READ_REFUSED,
        Refused(STATIC_NO_MANGLE, "[no_mangle]"),
    ),
    (
        "static_export_name",
        "#[vorn] #[unsafe(export_name = \"as_written_x\")] static X: u32 = 1;",
        READ_REFUSED,
        Refused(STATIC_EXPORT_NAME, "[unsafe(export_name"),
    ),
    (
        "static_export_name_bare",
        "#[vorn] #[export_name = \"as_written_x\"] static X: u32 = 1;",
        READ_REFUSED,
        Refused(STATIC_EXPORT_NAME, "[export_name"),
    ),
    (
        "static_link_section",
        "#[vorn] #[unsafe(link_section = \".data.as_written\")] static X: u32 = 1;",
        READ_REFUSED,
        Refused(STATIC_LINK_SECTION, "[unsafe(link_section"),
    ),
    (
        "static_link_section_bare",
        "#[vorn] #[link_section = \".data.as_written\"] static X: u32 = 1;",
        READ_REFUSED,
        Refused(STATIC_LINK_SECTION, "[link_section"),
    ),
    (
        "static_no_mangle_first",
        "#[unsafe(no_mangle)]\n#[vorn] static X: u32 = 1;",
        READ_REFUSED,
        Refused(STATIC_NO_MANGLE, "[unsafe(no_mangle)]"),
    ),
    // The known divergences, each with the expectation it breaks and what
    // the attribute's variant gives instead; the README tells users of the
    // ones that build as plain items (the elided lifetime, the borrowed
    // temporary, methods, `dead_code`).
    //
    // An elided lifetime in the type, which a plain static takes as
    // `'static`.
    (
        "static_elided_str",
        "#[vorn] static X: &str = \"vorn\";",
        PRINT_X,
        Observed(&Same, "missing lifetime in associated type", "&str"),
    ),
    // A borrowed temporary, which a plain static's initialiser extends.
    (
        "static_borrowed_temporary",
        "#[vorn] static X: &'static Vec<u32> = &Vec::new();",
        PRINT_X,
        Observed(&Same, "temporary value dropped while borrowed", "Vec::new()"),
    ),
    // The same error, at the attribute instead of the type.
    (
        "static_not_sync",
        "#[vorn] static X: core::cell::Cell<u32> = core::cell::Cell::new(1);",
        "println!(\"{}\", X.get());",
        Observed(&SameErrors, "`Cell<u32>` cannot be shared between threads safely", "#[vorn]"),
    ),
    // `return` in an initialiser: errors at the `return` or beside it, as
    // in a function returning the value with a reference that nothing in
    // the initialiser has.
    (
        "static_return",
        "#[vorn] static X: u32 = return;",
        PRINT_X,
        Observed(&ErrorsAtSameToken("return"), "unreachable expression", "#[vorn]"),
    ),
    (
        "static_return_value",
        "#[vorn] static X: u32 = return 1;",
        PRINT_X,
        Observed(&ErrorsAtSameToken("return"), "expected `(u32, &AtomicUsize)`, found integer", "1;"),
    ),
    (
        "static_return_in_block",
        "#[vorn] static X: u32 = {\n    if 1 < 2 {\n        return 1;\n    }\n    2\n};",
        PRINT_X,
        Observed(&ErrorsAtSameToken("return"), "expected `(u32, &AtomicUsize)`, found integer", "1;"),
    ),
    (
        "static_return_tuple",
        "#[vorn] static X: u32 = {\n    if 1 < 2 {\n        return (5,);\n    }\n    2\n};",
        PRINT_X,
        Observed(&ErrorsAtSameToken("return"), "expected a tuple with 2 elements", "(5,)"),
    ),
    (
        "static_break",
        "#[vorn] static X: u32 = {\n    break;\n};",
        PRINT_X,
        SameErrors,
    ),
    // Types a static may not have: the compiler's error, and more of them
    // for each place the expansion writes the type.
    (
        "static_inferred_type",
        "#[vorn] static X: _ = 1;",
        PRINT_X,
        Observed(&SameErrors, "type annotations needed", "#[vorn]"),
    ),
    (
        "static_impl_trait",
        "#[vorn] static X: impl Sync = 1;",
        PRINT_X,
        Observed(&SameErrors, "`impl Trait` in associated types is unstable", "impl"),
    ),
    // An associated function: the expansion puts statics into the `impl`.
    (
        "fn_associated",
        "struct S;\nimpl S {\n    #[vorn] fn f() {\n        see(1);\n    }\n}",
        "S::f();\n    println!(\"{}\", seen());",
        Observed(&Same, "associated `static` items are not allowed", "#[vorn]"),
    ),
    (
        "dtor_associated",
        "struct S;\nimpl S {\n    #[dtor] fn f() {\n        see(1);\n    }\n}",
        "S::f();\n    println!(\"{}\", seen());",
        Observed(&Same, "associated `static` items are not allowed", "#[dtor]"),
    ),
    // What follows from the load-time call's use of the item (`Unlinted`):
    // an expectation of `dead_code` is not fulfilled.
    (
        "fn_expect_dead_code",
        "#[vorn] #[expect(dead_code)] fn f() {\n    see(2);\n}",
        "",
        Observed(&Same, "this lint expectation is unfulfilled", "dead_code"),
    ),
    (
        "static_expect_dead_code",
        "#[vorn] #[expect(dead_code)] static X: u32 = 1;",
        "",
        Observed(&Same, "this lint expectation is unfulfilled", "dead_code"),
    ),
];

/// Rows of `#[target_feature]`, for x86-64 only; `main` calls the function
/// only where the CPU has the feature, as a caller must.
const X86_64_ROWS: &[(&str, &str, &str, Expect)] = &[
    (
        "fn_target_feature",
        "#[vorn] #[target_feature(enable = \"avx2\")] fn f() {\n    see(13);\n}",
        "if std::is_x86_feature_detected!(\"avx2\") {\n        unsafe { f() };\n    }",
        CompilerRefused(TARGET_FEATURE_CALL, "#[vorn]"),
    ),
    (
        "fn_target_feature_unsafe",
        "#[vorn] #[target_feature(enable = \"avx2\")] unsafe fn f() {\n    see(13);\n}",
        "if std::is_x86_feature_detected!(\"avx2\") {\n        unsafe { f() };\n    }\n    println!(\"{}\", seen());",
        Same,
    ),
    (
        "dtor_target_feature",
        "#[dtor] #[target_feature(enable = \"avx2\")] fn f() {\n    see(13);\n}",
        "if std::is_x86_feature_detected!(\"avx2\") {\n        unsafe { f() };\n    }",
        CompilerRefused(TARGET_FEATURE_CALL, "#[dtor]"),
    ),
    (
        "dtor_target_feature_unsafe",
        "#[dtor] #[target_feature(enable = \"avx2\")] unsafe fn f() {\n    see(13);\n}",
        "if std::is_x86_feature_detected!(\"avx2\") {\n        unsafe { f() };\n    }\n    println!(\"{}\", seen());",
        Same,
    ),
    (
        "static_target_feature",
        "#[vorn] #[target_feature(enable = \"avx2\")] static X: u32 = 1;",
        PRINT_X,
        SameErrors,
    ),
];

/// The two variants of a row.
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
enum Variant {
    Plain,
    Attributed,
}

/// The lines before a row's items: the same number in both variants, so
/// that the items stand at the same lines. `val!` takes a static's value by
/// reference, through the handle under the attribute.
fn prelude(edition: &str, variant: Variant, row: &str) -> String {
    let extern_crate = if edition == "2015" {
        "extern crate vorn;"
    } else {
        "// vorn is in the extern prelude"
    };
    let names: Vec<&str> = [("vorn", "#[vorn]"), ("vorn", "#[vorn("), ("dtor", "#[dtor")]
        .iter()
        .filter(|(_, attribute)| row.contains(attribute))
        .map(|&(name, _)| name)
        .collect::<std::collections::BTreeSet<_>>()
        .into_iter()
        .collect();
    let import = match (variant, names.as_slice()) {
        (Variant::Attributed, [name]) => format!("use vorn::{name};"),
        (Variant::Attributed, [_, _]) => "use vorn::{dtor, vorn};".to_owned(),
        _ => "// nothing imported".to_owned(),
    };
    let value = match variant {
        Variant::Plain => "& $e",
        Variant::Attributed => "&*$e",
    };
    format!(
        "{extern_crate}\n{import}\n\
         #[allow(unused_macros)]\n\
         macro_rules! val {{\n    ($e:expr) => {{ {value} }};\n}}\n\
         #[allow(dead_code)]\n\
         static SEEN: std::sync::atomic::AtomicUsize = std::sync::atomic::AtomicUsize::new(0);\n\
         #[allow(dead_code)]\n\
         fn see(value: usize) {{\n    SEEN.store(value, std::sync::atomic::Ordering::SeqCst);\n}}\n\
         #[allow(dead_code)]\n\
         fn seen() -> usize {{\n    SEEN.load(std::sync::atomic::Ordering::SeqCst)\n}}\n\n"
    )
}

/// The row as written: its items, then `main` with its body.
fn row_text(items: &str, main: &str) -> String {
    format!("{items}\n\nfn main() {{\n    {main}\n}}\n")
}

/// `text` with each of the macros' attributes (`#[vorn…]`, `#[dtor…]`)
/// replaced by a comment of the same length.
fn without_attributes(text: &str) -> String {
    let mut out = String::new();
    let mut rest = text;
    while let Some(at) = ["#[vorn", "#[dtor", "#[::vorn::"]
        .iter()
        .filter_map(|a| rest.find(a))
        .min()
    {
        let end = at + rest[at..].find(']').expect("attribute without `]`") + 1;
        out.push_str(&rest[..at]);
        out.push_str("/*");
        out.push_str(&" ".repeat(end - at - 4));
        out.push_str("*/");
        rest = &rest[end..];
    }
    out.push_str(rest);
    out
}

/// An error of a build with its location; errors compare by level,
/// message and location.
#[derive(Debug)]
struct Error {
    level: String,
    message: String,
    place: (String, usize, usize),
    /// The whole diagnostic as rendered.
    text: String,
}

impl PartialEq for Error {
    fn eq(&self, other: &Self) -> bool {
        (&self.level, &self.message, &self.place) == (&other.level, &other.message, &other.place)
    }
}

/// What compiling and running one variant gave.
struct Outcome {
    built: bool,
    errors: Vec<Error>,
    compiler_stderr: String,
    run: Option<Output>,
}

impl Outcome {
    fn describe(&self) -> String {
        match &self.run {
            Some(run) => report("built and ran", run),
            None => format!("failed to build:\n{}", self.compiler_stderr),
        }
    }

    /// Whether it built and its run succeeded, printing `stdout` and nothing
    /// on stderr.
    fn printed(&self, stdout: &str) -> bool {
        self.ran() == Some((true, stdout.to_owned(), String::new()))
    }

    /// The run's status and both output streams, if it built.
    fn ran(&self) -> Option<(bool, String, String)> {
        self.run
            .as_ref()
            .map(|run| (run.status.success(), text(&run.stdout), text(&run.stderr)))
    }

    /// Its errors that are not among `others`'s, each counted once.
    fn errors_beyond<'a>(&'a self, others: &Outcome) -> Vec<&'a Error> {
        let mut others: Vec<&Error> = others.errors.iter().collect();
        let mut beyond = Vec::new();
        for error in &self.errors {
            match others.iter().position(|o| *o == error) {
                Some(i) => {
                    others.remove(i);
                }
                None => beyond.push(error),
            }
        }
        beyond
    }
}

/// The compiler and the macro crate that every variant is compiled with.
struct Toolchain {
    rustc: PathBuf,
    vorn: PathBuf,
}

/// The oldest compiler that takes every row: safe `#[target_feature]`
/// functions came with 1.86.
const OLDEST_RUSTC: (u32, u32) = (1, 86);

/// The `rustc` that cargo runs, which alone can load the macro crate it
/// builds.
fn rustc() -> PathBuf {
    std::env::var_os("RUSTC")
        .unwrap_or_else(|| "rustc".into())
        .into()
}

/// Major and minor version of `rustc`.
fn rustc_version(rustc: &Path) -> (u32, u32) {
    let output = Command::new(rustc)
        .arg("--version")
        .output()
        .expect("running rustc");
    let version = text(&output.stdout);
    let mut numbers = version
        .split_whitespace()
        .nth(1)
        .and_then(|v| v.split('-').next())
        .unwrap_or_else(|| panic!("no version in {version:?}"))
        .split('.')
        .map(|n| n.parse::<u32>().unwrap());
    (numbers.next().unwrap(), numbers.next().unwrap())
}

/// Builds the macro crate through a fixture and copies the proc-macro
/// library that cargo reports into `dir`, where no later build replaces it.
fn toolchain(dir: &Path) -> Toolchain {
    let fixture = Fixture::new("as_written")
        .file("src/main.rs", "extern crate vorn;\n\nfn main() {}\n")
        .write();
    let build = fixture.cargo(&["build", "--message-format=json"], &[]);
    assert!(build.success(), "{build}");
    let stdout = text(&build.output.stdout);
    let line = stdout
        .lines()
        .find(|l| l.contains("\"compiler-artifact\"") && l.contains("\"proc-macro\""))
        .unwrap_or_else(|| panic!("no proc-macro artifact in cargo's messages:\n{stdout}"));
    let key = "\"filenames\":[\"";
    let start = line.find(key).expect("no filenames") + key.len();
    let path = &line[start..][..line[start..].find('"').unwrap()];
    let built = PathBuf::from(path.replace("\\\\", "\\"));
    let vorn = dir.join(built.file_name().unwrap());
    fs::copy(&built, &vorn).unwrap_or_else(|e| panic!("copying {}: {e}", built.display()));
    Toolchain {
        rustc: rustc(),
        vorn,
    }
}

/// Writes the variant into `dir`, compiles it, and runs it if it builds.
fn compile_and_run(toolchain: &Toolchain, dir: &Path, edition: &str, source: &str) -> Outcome {
    fs::create_dir_all(dir).unwrap();
    fs::write(dir.join("main.rs"), source).unwrap();
    let program = dir.join(format!("main{}", std::env::consts::EXE_SUFFIX));
    let _ = fs::remove_file(&program);
    let compiled = Command::new(&toolchain.rustc)
        .current_dir(dir)
        .args([
            "--edition",
            edition,
            "--crate-name",
            "row",
            "--crate-type",
            "bin",
        ])
        .args(["-D", "warnings", "--color", "never", "-C", "debuginfo=0"])
        .arg("--extern")
        .arg(format!("vorn={}", toolchain.vorn.display()))
        .args(["main.rs", "-o"])
        .arg(&program)
        .output()
        .expect("running rustc");
    let compiler_stderr = text(&compiled.stderr);
    let errors = diagnostics(&compiler_stderr)
        .into_iter()
        .filter(|d| d.level.starts_with("error"))
        .filter_map(|d| {
            Some(Error {
                place: d.location?,
                level: d.level,
                message: d.message,
                text: d.text,
            })
        })
        .collect();
    let built = compiled.status.success();
    let run = built.then(|| {
        let run = Command::new(&program)
            .output()
            .expect("running the program");
        // Some hundred programs of some megabytes each: only the run is kept.
        let _ = fs::remove_file(&program);
        run
    });
    Outcome {
        built,
        errors,
        compiler_stderr,
        run,
    }
}

/// One row in one edition.
struct Job {
    row: usize,
    edition: &'static str,
    /// Line of `main.rs` where the row begins.
    first_line: usize,
    row_text: String,
    plain: String,
    attributed: String,
}

impl Job {
    /// Whether `error` stands at the first occurrence of `token` in the row.
    fn at(&self, token: &str, error: &Error) -> bool {
        let (line, column) = locate(&self.row_text, token);
        error.place == ("main.rs".to_owned(), self.first_line + line - 1, column)
    }
}

/// Whether the attributed variant fails with an error that `is_expected`
/// takes, and with no other error that the plain variant does not give.
fn fails_with(plain: &Outcome, attributed: &Outcome, is_expected: impl Fn(&Error) -> bool) -> bool {
    !attributed.built
        && attributed.errors.iter().any(&is_expected)
        && attributed.errors_beyond(plain).into_iter().all(is_expected)
}

/// Whether the outcomes of `job` are what `expect` says.
fn holds(job: &Job, expect: Expect, plain: &Outcome, attributed: &Outcome) -> bool {
    match expect {
        Same => {
            plain.ran().map_or(false, |(success, _, _)| success) && plain.ran() == attributed.ran()
        }
        SameErrors => {
            !plain.built
                && !attributed.built
                && plain.errors_beyond(attributed).is_empty()
                && attributed.errors_beyond(plain).is_empty()
        }
        Refused(message, token) => fails_with(plain, attributed, |e| {
            e.level == "error" && e.message == message && job.at(token, e)
        }),
        CompilerRefused(text, token) => {
            plain.built
                && fails_with(plain, attributed, |e| {
                    e.text.contains(text) && job.at(token, e)
                })
        }
        ErrorsAtSameToken(token) => {
            plain.errors.iter().any(|e| job.at(token, e))
                && fails_with(plain, attributed, |e| job.at(token, e))
        }
        Unlinted(text, token) => {
            matches!(&plain.errors[..], [e] if e.text.contains(text) && job.at(token, e))
                && attributed.printed("")
        }
        RunTime(stdout) => {
            !plain.built
                && plain
                    .errors
                    .iter()
                    .all(|e| ["error[E0010]", "error[E0015]"].contains(&&*e.level))
                && attributed.printed(stdout)
        }
        From2018(inner) => {
            let expect = if job.edition == "2015" {
                SameErrors
            } else {
                *inner
            };
            holds(job, expect, plain, attributed)
        }
        Before2024(inner) => {
            let expect = if job.edition == "2024" {
                SameErrors
            } else {
                *inner
            };
            holds(job, expect, plain, attributed)
        }
        Observed(inner, text, token) => {
            !holds(job, *inner, plain, attributed)
                && attributed
                    .errors_beyond(plain)
                    .iter()
                    .any(|e| e.text.contains(text) && job.at(token, e))
        }
    }
}

/// What is wrong with the outcomes of `job`, if anything.
fn failure(job: &Job, expect: Expect, plain: &Outcome, attributed: &Outcome) -> Option<String> {
    if holds(job, expect, plain, attributed) {
        return None;
    }
    let expected = match expect {
        Observed(inner, ..) if holds(job, *inner, plain, attributed) => {
            format!("{inner:?} now holds (observed otherwise before): mark it so")
        }
        _ => format!("expected {expect:?}"),
    };
    Some(format!(
        "{expected}\n--- row\n{}--- without the attribute: {}\n--- with the attribute: {}",
        job.row_text,
        plain.describe(),
        attributed.describe()
    ))
}

#[test]
fn items_under_the_attributes_mean_what_they_mean_as_written() {
    let version = rustc_version(&rustc());
    if version < OLDEST_RUSTC {
        let (major, minor) = OLDEST_RUSTC;
        all_there(&[format!(
            "rustc {major}.{minor} or later (found {}.{})",
            version.0, version.1
        )]);
        return;
    }
    let dir = tmp_path("as_written");
    fs::create_dir_all(&dir).unwrap();
    let toolchain = toolchain(&dir);
    let mut rows: Vec<(&str, &str, &str, Expect)> = ROWS.to_vec();
    if cfg!(target_arch = "x86_64") {
        rows.extend_from_slice(X86_64_ROWS);
    }
    let mut names: Vec<&str> = rows.iter().map(|r| r.0).collect();
    names.sort_unstable();
    names.dedup();
    assert_eq!(names.len(), rows.len(), "row names must be unique");

    let mut jobs = Vec::new();
    for (row, &(_, items, main, _)) in rows.iter().enumerate() {
        let row_text = row_text(items, main);
        for edition in EDITIONS {
            let attributed_prelude = prelude(edition, Variant::Attributed, &row_text);
            let first_line = attributed_prelude.matches('\n').count() + 1;
            jobs.push(Job {
                row,
                edition,
                first_line,
                plain: prelude(edition, Variant::Plain, &row_text) + &without_attributes(&row_text),
                attributed: attributed_prelude + &row_text,
                row_text: row_text.clone(),
            });
        }
    }

    // Each task compiles one variant; both variants of a job land in its
    // slot.
    let tasks: Vec<(usize, Variant)> = (0..jobs.len())
        .flat_map(|j| [(j, Variant::Plain), (j, Variant::Attributed)])
        .collect();
    let outcomes: Vec<Mutex<[Option<Outcome>; 2]>> =
        jobs.iter().map(|_| Mutex::new([None, None])).collect();
    let next = AtomicUsize::new(0);
    let workers = thread::available_parallelism().map_or(4, |n| n.get());
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| {
                while let Some(&(j, variant)) = tasks.get(next.fetch_add(1, Ordering::Relaxed)) {
                    let job = &jobs[j];
                    let (source, slot) = match variant {
                        Variant::Plain => (&job.plain, 0),
                        Variant::Attributed => (&job.attributed, 1),
                    };
                    let name = rows[job.row].0;
                    let where_ = dir.join(format!("{name}_{}_{variant:?}", job.edition));
                    let outcome = compile_and_run(&toolchain, &where_, job.edition, source);
                    outcomes[j].lock().unwrap()[slot] = Some(outcome);
                }
            });
        }
    });

    let mut failures = Vec::new();
    for (job, outcome) in jobs.iter().zip(outcomes) {
        let [plain, attributed] = outcome.into_inner().unwrap();
        let (name, _, _, expect) = rows[job.row];
        if let Some(why) = failure(job, expect, &plain.unwrap(), &attributed.unwrap()) {
            failures.push(format!("row `{name}`, edition {}: {why}", job.edition));
        }
    }
    assert!(
        failures.is_empty(),
        "{} of {} cases differ:\n\n{}",
        failures.len(),
        jobs.len(),
        failures.join("\n\n")
    );
}
