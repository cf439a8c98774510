// Every fixed name, message and template of the output. Templates are Rust
// text with `$N` placeholders, lexed at expansion time; blanks in them are
// deliberate where they decide spacing (`:: <` keeps `::` as joint + alone).
#pragma once

namespace vorn::texts {

// Messages.
inline constexpr const char* not_fn_or_static = "#[vorn] items must be functions or static globals";
inline constexpr const char* no_visibility = "] methods must not have visibility modifiers";
inline constexpr const char* no_parameters = "] methods may not have parameters";
inline constexpr const char* no_return_type = "] methods must not have return types";
inline constexpr const char* static_mutable =
    "#[vorn]-annotated static objects must not be mutable";
inline constexpr const char* static_no_mangle =
    "#[vorn]-annotated static objects do not support #[no_mangle]";
inline constexpr const char* bad_identifier = "Unable to create identifier: ";
inline constexpr const char* unsupported_target = "] is not supported on the current target";
inline constexpr const char* internal_error = "internal error in vorn: ";

// Attribute names and the suffixes of generated identifiers.
inline constexpr const char* vorn = "vorn";
inline constexpr const char* dtor = "dtor";
inline constexpr const char* no_mangle = "no_mangle";
inline constexpr const char* suffix_vorn = "___rust_vorn___vorn";
inline constexpr const char* suffix_storage = "___rust_vorn___storage";
inline constexpr const char* suffix_dtor_mod = "___rust_dtor___mod";
inline constexpr const char* suffix_dtor_hook = "___rust_dtor___dtor";

// $0: the message literal.
inline constexpr const char* guard = R"(
#[cfg(not(any(target_os = "linux", target_os = "android", target_os = "freebsd", target_os = "netbsd", target_os = "openbsd", target_os = "dragonfly", target_os = "illumos", target_os = "haiku", target_os = "macos", target_os = "ios", windows)))]
compile_error!($0);
)";

inline constexpr const char* section_table = R"(
#[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".init_array")]
#[cfg_attr(target_os = "freebsd", link_section = ".init_array")]
#[cfg_attr(target_os = "netbsd", link_section = ".init_array")]
#[cfg_attr(target_os = "openbsd", link_section = ".init_array")]
#[cfg_attr(target_os = "dragonfly", link_section = ".init_array")]
#[cfg_attr(target_os = "illumos", link_section = ".init_array")]
#[cfg_attr(target_os = "haiku", link_section = ".init_array")]
#[cfg_attr(any(target_os = "macos", target_os = "ios"), link_section = "__DATA,__mod_init_func")]
#[cfg_attr(windows, link_section = ".CRT$XCU")]
)";

// $0: the message literal; every token bears the failing token's span.
inline constexpr const char* compile_error = ":: core :: compile_error! { $0 }";

inline constexpr const char* used = "#[used]";
inline constexpr const char* used_linker = "#[used(linker)]";

// Start-up function. $0 guard, $1 outer attributes, $2 function head up to
// and including `fn`, $3 fn ident, $4 body, $5 `used` attribute, $6 section
// table, $7 registration ident.
inline constexpr const char* startup = R"(
$0
$1
$2 $3() $4
$5
#[allow(non_upper_case_globals, non_snake_case)]
#[doc(hidden)]
$6
static $7: unsafe extern "C" fn() -> usize =
{
    #[allow(non_snake_case)]
    #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
    unsafe extern "C" fn $7() -> usize { $3(); 0 };
    $7
};
)";

// Load-time initialised static. $0 guard, $1 storage ident, $2 type,
// $3 visibility, $4 static ident, $5 attributes, $6 section table,
// $7 registration ident, $8 initialiser.
inline constexpr const char* statics = R"(
$0
static mut $1: Option< $2 > = None;
#[doc(hidden)]
#[allow(non_camel_case_types)]
$3 struct $4< T > { _data: ::core::marker::PhantomData< T > }
$5
$3 static $4: $4< $2 > = $4 { _data: ::core::marker::PhantomData:: < $2 > };
impl ::core::ops::Deref for $4< $2 > {
    type Target = $2;
    fn deref(&self) -> &'static $2 {
        unsafe { $1.as_ref().unwrap() }
    }
}
#[used]
#[allow(non_upper_case_globals)]
$6
static $7: unsafe extern "C" fn() =
{
    #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
    extern "C" fn initer() {
        let val: Option< $2 > = Some($8);
        unsafe { $1 = val; }
    };
    initer
};
)";

// Exit function. $0 guard, $1 outer attributes, $2 function head, $3 fn
// ident, $4 body, $5 module ident, $6 section table, $7 hook ident.
inline constexpr const char* exit = R"(
$0
$1
$2 $3() $4
mod $5 {
    use super:: $3;
    #[cfg(not(any(target_os = "macos", target_os = "ios")))]
    #[inline(always)]
    unsafe fn do_atexit(cb: unsafe extern fn()) {
        extern "C" {
            fn atexit(cb: unsafe extern fn());
        }
        atexit(cb);
    }
    #[cfg(any(target_os = "macos", target_os = "ios"))]
    #[inline(always)]
    unsafe fn do_atexit(cb: unsafe extern fn(_: *const u8)) {
        extern "C" {
            static __dso_handle: u8;
            fn __cxa_atexit(cb: unsafe extern fn(_: *const u8), arg: *const u8, dso_handle: *const u8);
        }
        __cxa_atexit(cb, ::core::ptr::null(), &__dso_handle as *const u8);
    }
    #[used]
    #[allow(non_upper_case_globals)]
    $6
    static __dtor_export: unsafe extern "C" fn() =
    {
        #[cfg(not(any(target_os = "macos", target_os = "ios")))]
        #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.exit")]
        unsafe extern "C" fn $7() { $3() };
        #[cfg(any(target_os = "macos", target_os = "ios"))]
        unsafe extern "C" fn $7(_: *const u8) { $3() };
        #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
        unsafe extern fn __dtor_atexit() { do_atexit($7); };
        __dtor_atexit
    };
}
)";

}  // namespace vorn::texts
