// Exit function, re-emitted as written: a registration static whose
// load-time function registers the hook, which calls the function, with
// the C runtime: `atexit`, or on Apple systems `__cxa_atexit`, whose hook
// takes an argument. Both return a C `int`, declared as such: wasm checks
// the signatures of imports. Each system declares only what it calls: a
// declaration costs the compiler, wherever it is left unused. Every created name is generated or lives inside a body
// the function's name is not looked up in, so no name of the user's can
// clash with one, and the function may be declared inside another
// function's body. `registration`: the static the loader reads;
// `register`: its function; `safety`, `allow_deprecated`: as for start-up
// functions, for the hook.
//
// slots: guard, attrs, head, ident, body, sections, registration, register, hook, safety, abort, abort_guard, allow_deprecated
$guard
$attrs
$head $ident() $body
#[used]
/*written_out*/ #[allow(non_upper_case_globals, non_snake_case, non_camel_case_types, deprecated, unsafe_op_in_unsafe_fn, clippy::let_unit_value)] /*end written_out*/
$allow_deprecated
$sections
static $registration: unsafe extern "C" fn() =
{
    #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.exit")]
    $safety extern "C" fn $hook(#[cfg(target_vendor = "apple")] _: *const ::core::primitive::u8) {
        /*no_unwind*/ struct $abort; impl ::core::ops::Drop for $abort { fn drop(&mut self) { ::core::panic!("panic in a function that cannot unwind") } } let $abort_guard = $abort; /*end no_unwind*/
        let _ = $ident();
        /*no_unwind*/ ::core::mem::forget($abort_guard); /*end no_unwind*/
    }
    #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
    unsafe extern "C" fn $register() {
        extern "C" {
            #[cfg(not(target_vendor = "apple"))]
            fn atexit(_: unsafe extern "C" fn()) -> ::core::primitive::i32;
            #[cfg(target_vendor = "apple")]
            static __dso_handle: ::core::primitive::u8;
            #[cfg(target_vendor = "apple")]
            fn __cxa_atexit(_: unsafe extern "C" fn(_: *const ::core::primitive::u8), _: *const ::core::primitive::u8, _: *const ::core::primitive::u8) -> ::core::primitive::i32;
        }
        #[cfg(not(target_vendor = "apple"))]
        atexit($hook);
        #[cfg(target_vendor = "apple")]
        __cxa_atexit($hook, ::core::ptr::null(), &__dso_handle);
    }
    $register
};
