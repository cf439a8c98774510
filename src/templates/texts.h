// Every fixed name, message and template of the output. Templates are Rust
// text with `$name` slots, each declared beside its text; they are
// prepared once into output steps. Blanks in them are deliberate where they
// decide spacing (`:: <` keeps `::` as joint + alone). What the output
// takes from the standard library it names by full path from `::core`,
// primitive types and `Option`'s variants included, so that the user's
// imports and items around the item cannot change what it means.
#pragma once

namespace vorn {

// A template and the slots that its text uses, each at least once.
struct template_text {
  const char* name;
  const char* const* slots;
  unsigned slot_count;
  const char* source;
};

// A template whose slots are those of the array `slots`, counted from it.
template <unsigned N>
constexpr template_text slotted(const char* name, const char* const (&slots)[N],
                                const char* source) {
  return template_text{name, slots, N, source};
}

namespace texts {

// Messages of the expansions; the refusals' are in `expand/checks.h`.
// `$description`: the identifier parser's description, in its debugging form.
inline constexpr const char* bad_identifier = "Unable to create identifier: $description";
inline constexpr const char* unsupported_target =
    "#[$attribute] is not supported on the current target";
inline constexpr const char* internal_error = "internal error in vorn: ";
// The panic of a static read while its own initialiser runs; `$name` is
// the static's name as written.
inline constexpr const char* static_cycle =
    "#[vorn] static `$name` was read during its own initialisation";

// Attribute names and the suffixes of generated identifiers.
inline constexpr const char* vorn = "vorn";
inline constexpr const char* dtor = "dtor";
inline constexpr const char* suffix_vorn = "___rust_vorn___vorn";
inline constexpr const char* suffix_storage = "___rust_vorn___storage";
inline constexpr const char* suffix_state = "___rust_vorn___state";
inline constexpr const char* suffix_init = "___rust_vorn___init";
inline constexpr const char* suffix_thread = "___rust_vorn___thread";
inline constexpr const char* suffix_handle = "___rust_vorn___handle";
inline constexpr const char* suffix_wait = "___rust_vorn___wait";
inline constexpr const char* suffix_tries = "___rust_vorn___tries";
inline constexpr const char* suffix_seen = "___rust_vorn___seen";
inline constexpr const char* suffix_make = "___rust_vorn___make";
inline constexpr const char* suffix_made = "___rust_vorn___made";
inline constexpr const char* suffix_abort = "___rust_vorn___abort";
inline constexpr const char* suffix_guard = "___rust_vorn___guard";
inline constexpr const char* suffix_dtor_registration = "___rust_dtor___atexit";
inline constexpr const char* suffix_dtor_hook = "___rust_dtor___dtor";

inline constexpr const char* used = "#[used]";
inline constexpr const char* used_linker = "#[used(linker)]";

// The targets whose loaders or C runtimes run the `.init_array` section:
// the ELF systems with a C runtime (Linux with an empty `target_env` has
// none). On wasm the linker turns the section into init functions, which
// compilers before 1.85 refuse or run only in part: `init_array_wasm`
// adds the wasm systems that have a C runtime, for newer compilers. Only
// the guard names them: it refuses every other target, so the section
// table's `.init_array` row can be the short rest of the targets (`rest`).
inline constexpr const char* init_array =
    R"(all(any(target_os = "linux", target_os = "android", target_os = "freebsd", target_os = "netbsd", target_os = "openbsd", target_os = "dragonfly", target_os = "illumos", target_os = "haiku", target_os = "fuchsia", target_os = "solaris", target_os = "hurd", target_os = "redox"), not(target_family = "wasm"), not(all(target_os = "linux", target_env = ""))))";
inline constexpr const char* init_array_wasm =
    R"(all(any(target_os = "linux", target_os = "android", target_os = "freebsd", target_os = "netbsd", target_os = "openbsd", target_os = "dragonfly", target_os = "illumos", target_os = "haiku", target_os = "fuchsia", target_os = "solaris", target_os = "hurd", target_os = "redox", target_os = "wasi", target_os = "emscripten"), not(all(target_os = "linux", target_env = ""))))";
// Where the guard lets a build through, the targets of `.init_array` are
// those of no other row. Older compilers refuse a wasm `link_section` on a
// pointer static, which would add an error of their own to the guard's.
inline constexpr const char* rest =
    R"(not(any(target_vendor = "apple", windows, target_os = "cygwin", target_family = "wasm")))";
inline constexpr const char* rest_wasm =
    R"(not(any(target_vendor = "apple", windows, target_os = "cygwin")))";

// One row for each section; where the guard lets a build through, exactly
// one row holds. `rest`: the targets of `.init_array`.
inline constexpr const char* rest_slot[] = {"rest"};
inline constexpr template_text section_table = slotted("section_table", rest_slot, R"(
#[cfg_attr($rest, link_section = ".init_array")]
#[cfg_attr(target_vendor = "apple", link_section = "__DATA,__mod_init_func")]
#[cfg_attr(windows, link_section = ".CRT$XCU")]
#[cfg_attr(target_os = "cygwin", link_section = ".ctors")]
)");

inline constexpr const char* message_slot[] = {"message"};

// `message`: the message as a string literal.
inline constexpr const char* guard_slots[] = {"init_array", "message"};
inline constexpr template_text guard = slotted("guard", guard_slots, R"(
#[cfg(not(any($init_array, target_vendor = "apple", windows, target_os = "cygwin")))]
::core::compile_error!($message);
)");

// Every token is located at the failing token; the adapter resolves them
// at the call site, where `::core` names the crate in every edition.
inline constexpr template_text compile_error =
    slotted("compile_error", message_slot, ":: core :: compile_error! { $message }");

// Text between `/*no_unwind*/` and `/*end no_unwind*/` in a template is the
// guard that keeps a panic from unwinding out of a function that the C
// runtime calls: compilers before 1.81 let it unwind into the C runtime,
// which is undefined behaviour. The guard's drop panics, and a panic while
// one is unwinding aborts; a normal return forgets the guard. Newer
// compilers abort on their own, so for them the guard is cut from the
// template. Its names are made from the item's, like every name an
// expansion binds.
inline constexpr const char* no_unwind[] = {"/*no_unwind*/", "/*end no_unwind*/"};
// Text between `/*written_out*/` and `/*end written_out*/` is only for an
// expansion printed as a file of its own (`options::written_out`): the
// allowed lints of the names it makes, which the compiler reports there
// and not in a macro's output, where an allow would clash with a user's
// `forbid`.
inline constexpr const char* written_out[] = {"/*written_out*/", "/*end written_out*/"};
// Where the item is `#[deprecated]`, on what names it; any other allow
// would clash with a user's `forbid(deprecated)`.
inline constexpr const char* allow_deprecated = "#[allow(deprecated)]";
inline constexpr const char* deprecated = "deprecated";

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
// only by a written-out expansion.
inline constexpr const char* startup_slots[] = {
    "guard",    "attrs",        "head",   "ident", "body",       "used", "allow_deprecated",
    "sections", "registration", "safety", "abort", "abort_guard"};
inline constexpr template_text startup = slotted("startup", startup_slots, R"(
$guard
$attrs
$head $ident() $body
$used
/*written_out*/ #[allow(non_upper_case_globals, non_snake_case, non_camel_case_types, deprecated, unsafe_op_in_unsafe_fn)] /*end written_out*/
$allow_deprecated
#[doc(hidden)]
$sections
static $registration: unsafe extern "C" fn() =
{
    #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
    $safety extern "C" fn $registration() {
        /*no_unwind*/ struct $abort; impl ::core::ops::Drop for $abort { fn drop(&mut self) { ::core::panic!("panic in a function that cannot unwind") } } let $abort_guard = $abort; /*end no_unwind*/
        let _ = $ident();
        /*no_unwind*/ ::core::mem::forget($abort_guard); /*end no_unwind*/
    }
    $registration
};
)");

// Load-time initialised static. The name is a handle whose only variant
// holds the initialiser as a function nested in the static's own value:
// so the initialiser stands inside the static as written, under the
// static's own attributes (their lint levels and `expect`s cover it, once).
// It is the value of a `let` of the static's type, where it is converted as
// a static's value is and draws the lints it would draw there
// (`unused_parens`). The function returns the value with a reference to
// the static's state, which no code of the user's has at hand, so that no
// `return` or `?` in the initialiser compiles, as in a plain static. The
// handle has no field that a path or a number could reach: `NAME.0` is the
// value's own. Its `PhantomData` makes it `Sync` exactly when the value is.
//
// One word (`$state`) says how far the value is: 0, not begun; the maker's
// thread identity, being made; all ones, made. The value is made on first
// read or by the load-time call, whichever comes first, by the thread that
// moves the word from 0 to its identity; that thread writes the value and
// stores all ones with release order. A read is an acquire load and a
// compare: the acquire pairs with that release store, so a reader that
// sees all ones sees the written value. The claim is a compare-exchange
// with acquire order, and a failed one loads with acquire order too, so a
// thread that finds the value made through it sees it just as well. The
// load-time call makes the value, or finds it made, or finds another thread
// making it and returns at once, since in a library being loaded that
// thread may wait for the loader's lock that the load-time call holds. A
// reader waits for another thread's value: it sleeps for 1 µs, growing to
// about 1 ms, so that the maker runs whatever the priorities (`Sleep` on
// Windows, in milliseconds: 0 gives up the time slice, then 1 ms). Wasm
// without threads has no other thread to wait for, and calls no sleep.
// Nothing unwinds out of the initialising function (`extern "C"`, and the
// guard where the compiler lets a panic unwind there), so a panicking
// initialiser ends the process wherever it runs, and no reader waits for a
// value that will not come. The thread's identity tells a read during its
// own initialisation, on the same thread, from another thread's work: a
// thread finds its own identity in the word only while it makes the value
// itself. It is `pthread_self`, a pointer or a `long` (never 0 nor all
// ones), an `unsigned int` from 1 on Solaris and illumos and an `int` from 1
// on the Hurd; `GetCurrentThreadId` on Windows (a multiple of 4, and both of
// the `system` ABI, which is C's elsewhere); and 1 on wasm without threads.
// The C functions are declared in a block of their own; a declaration that
// no call uses leaves no reference in the object. Every local has a
// generated name, since a user's constant would turn a plain name into a
// pattern. The cycle's panic is `Option::expect`, which needs no macro. The
// word moves by `compare_exchange`, which ThreadSanitizer follows.
//
// `state`: the word; `handle`: the handle type's name, also its variant's;
// `make`: the initialiser's function; `made`: its binding of the value;
// `name`: the static's name, made anew (raw where it is a keyword of this
// crate's edition), so that the user's own token stands for the static
// alone; `allow_deprecated`: as for start-up functions, for a
// `#[deprecated]` static, which the initialising function names; `init`:
// the initialising function, whose argument `wait` says whether to wait for
// another thread's value; `thread`, `seen`, `tries`: its locals; `cycle`:
// the panic message.
inline constexpr const char* statics_slots[] = {
    "guard", "state",      "storage", "type", "vis",   "handle",           "attrs",
    "ident", "make",       "made",    "expr", "name",  "allow_deprecated", "init",
    "wait",  "thread",     "tries",   "seen", "cycle", "sections",         "registration",
    "abort", "abort_guard"};
inline constexpr template_text statics = slotted("statics", statics_slots, R"(
$guard
/*written_out*/ #[allow(non_upper_case_globals)] /*end written_out*/
static $state: ::core::sync::atomic::AtomicUsize = ::core::sync::atomic::AtomicUsize::new(0);
/*written_out*/ #[allow(non_upper_case_globals)] /*end written_out*/
static mut $storage: ::core::mem::MaybeUninit<($type, &'static ::core::sync::atomic::AtomicUsize)> = ::core::mem::MaybeUninit::uninit();
#[doc(hidden)]
/*written_out*/ #[allow(non_camel_case_types)] /*end written_out*/
$vis enum $handle< T > {
    $handle(::core::marker::PhantomData< T >, fn() -> (T, &'static ::core::sync::atomic::AtomicUsize)),
}
$attrs
$vis static $ident: $handle< $type > = $handle::$handle(::core::marker::PhantomData, {
    /*written_out*/ #[allow(non_snake_case)] /*end written_out*/
    fn $make() -> ($type, &'static ::core::sync::atomic::AtomicUsize) {
        /*written_out*/ #[allow(non_snake_case)] /*end written_out*/
        let $made: $type = $expr;
        ($made, &$state)
    }
    $make
});
impl ::core::ops::Deref for $handle< $type > {
    type Target = $type;
    #[inline]
    fn deref(&self) -> &Self::Target {
        if $state.load(::core::sync::atomic::Ordering::Acquire) != !0 {
            $init(true);
        }
        unsafe { &(*::core::ptr::addr_of!($storage)).assume_init_ref().0 }
    }
}
#[cold]
#[inline(never)]
/*written_out*/ #[allow(non_snake_case, non_camel_case_types, deprecated, clippy::unnecessary_literal_unwrap)] /*end written_out*/
$allow_deprecated
#[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
extern "C" fn $init($wait: ::core::primitive::bool) {
    /*no_unwind*/ struct $abort; impl ::core::ops::Drop for $abort { fn drop(&mut self) { ::core::panic!("panic in a function that cannot unwind") } } let $abort_guard = $abort; /*end no_unwind*/
    extern "system" {
        #[cfg(not(any(windows, target_os = "solaris", target_os = "illumos", target_os = "hurd")))]
        fn pthread_self() -> ::core::primitive::usize;
        #[cfg(any(windows, target_os = "solaris", target_os = "illumos", target_os = "hurd"))]
        #[cfg_attr(windows, link_name = "GetCurrentThreadId")]
        fn pthread_self() -> ::core::primitive::u32;
        #[cfg(not(windows))]
        fn usleep(_: ::core::primitive::u32) -> ::core::primitive::i32;
        #[cfg(windows)]
        fn Sleep(_: ::core::primitive::u32);
    }
    #[cfg(all(target_family = "wasm", not(target_feature = "atomics")))]
    let $thread = 1;
    #[cfg(not(all(target_family = "wasm", not(target_feature = "atomics"))))]
    let $thread = unsafe { pthread_self() } as ::core::primitive::usize;
    let mut $tries: ::core::primitive::u32 = 1;
    while let ::core::result::Result::Err($seen) = $state.compare_exchange(0, $thread, ::core::sync::atomic::Ordering::Acquire, ::core::sync::atomic::Ordering::Acquire) {
        if $seen == !0 || !$wait && $seen != $thread {
            /*no_unwind*/ ::core::mem::forget($abort_guard); /*end no_unwind*/
            return;
        }
        if $seen == $thread {
            ::core::option::Option::<()>::None.expect($cycle);
        }
        #[cfg(not(any(windows, all(target_family = "wasm", not(target_feature = "atomics")))))]
        unsafe { usleep($tries) };
        #[cfg(windows)]
        unsafe { Sleep($tries >> 10) };
        $tries = ($tries << 1 | 1) & 1023;
    }
    let $handle::$handle(_, $make) = $name;
    unsafe { (*::core::ptr::addr_of_mut!($storage)).write($make()) };
    $state.store(!0, ::core::sync::atomic::Ordering::Release);
    /*no_unwind*/ ::core::mem::forget($abort_guard); /*end no_unwind*/
}
#[used]
/*written_out*/ #[allow(non_upper_case_globals, non_snake_case)] /*end written_out*/
$sections
static $registration: unsafe extern "C" fn() =
{
    #[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
    extern "C" fn $registration() { $init(false) }
    $registration
};
)");

// Exit function, re-emitted as written: a registration static whose
// load-time function registers the hook, which calls the function, with
// the C runtime: `atexit`, or on Apple systems `__cxa_atexit`, whose hook
// takes an argument. Both return a C `int`, declared as such: wasm checks
// the signatures of imports. A declaration that no call uses leaves no
// reference in the object, so both are declared everywhere and only the
// calls are chosen. Every created name is generated or lives inside a body
// the function's name is not looked up in, so no name of the user's can
// clash with one, and the function may be declared inside another
// function's body. `safety`, `allow_deprecated`: as for start-up
// functions, for the hook.
inline constexpr const char* exit_slots[] = {
    "guard",        "attrs", "head",   "ident", "body",        "sections",
    "registration", "hook",  "safety", "abort", "abort_guard", "allow_deprecated"};
inline constexpr template_text exit = slotted("exit", exit_slots, R"(
$guard
$attrs
$head $ident() $body
#[used]
/*written_out*/ #[allow(non_upper_case_globals, non_snake_case, non_camel_case_types, deprecated, unsafe_op_in_unsafe_fn)] /*end written_out*/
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
    unsafe extern "C" fn $registration() {
        extern "C" {
            fn atexit(_: unsafe extern "C" fn()) -> ::core::primitive::i32;
            static __dso_handle: ::core::primitive::u8;
            fn __cxa_atexit(_: unsafe extern "C" fn(_: *const ::core::primitive::u8), _: *const ::core::primitive::u8, _: *const ::core::primitive::u8) -> ::core::primitive::i32;
        }
        #[cfg(not(target_vendor = "apple"))]
        atexit($hook);
        #[cfg(target_vendor = "apple")]
        __cxa_atexit($hook, ::core::ptr::null(), &__dso_handle);
    }
    $registration
};
)");

}  // namespace texts
}  // namespace vorn
