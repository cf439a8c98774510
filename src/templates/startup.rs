// Start-up function, re-emitted as written. `head`: the function's
// qualifiers up to and including `fn`; `used`: the `used` attribute;
// `sections`: the section table; `safety`: `unsafe` for an `unsafe`
// function, else nothing, so that the call of a safe function stands in a
// safe function and the compiler checks it as any other call (a
// `#[target_feature]` function needs `unsafe` to be called); `abort`,
// `abort_guard`: the guard's type and binding; `allow_deprecated`: the
// allow of a `#[deprecated]` function's call, or nothing. The call's value
// is taken by `let _`, so that nothing a function may carry draws a
// warning from the call (`#[must_use]`). The lints of the generated names
// and of an `unsafe` function's call without a block of its own are drawn
// only by a written-out expansion. `registration`: the static the loader
// reads; `call`: its function, which calls the user's.
//
// slots: guard, attrs, head, ident, body, used, allow_deprecated, sections, registration, call, safety, abort, abort_guard
$guard
$attrs
$head $ident() $body
$used
/*written_out*/ #[allow(non_upper_case_globals, non_snake_case, non_camel_case_types, deprecated, unsafe_op_in_unsafe_fn, clippy::let_unit_value)] /*end written_out*/
$allow_deprecated
#[doc(hidden)]
$sections
static $registration: unsafe extern "C" fn() =
{
    #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
    $safety extern "C" fn $call() {
        /*no_unwind*/ struct $abort; impl ::core::ops::Drop for $abort { fn drop(&mut self) { ::core::panic!("panic in a function that cannot unwind") } } let $abort_guard = $abort; /*end no_unwind*/
        let _ = $ident();
        /*no_unwind*/ ::core::mem::forget($abort_guard); /*end no_unwind*/
    }
    $call
};
