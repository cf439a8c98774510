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
// One word (`state`) says how far the value is: 0, not begun; the maker's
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
// thread may wait for the loader's lock that the load-time call holds.
// The initialising function is that call itself, and a reader calls it
// first too; then, where the value is still being made, the reader waits
// for another thread's value in `deref`: it sleeps for 1 µs, growing to
// about 1 ms, so that the maker runs whatever the priorities (`Sleep` on
// Windows, in milliseconds: 0 gives up the time slice, then 1 ms, once
// the count has grown to 1023 after nine sleeps). The count takes its type
// from the sleep's parameter. Wasm without threads
// has no other thread to wait for, and calls no sleep.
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
// The C functions are declared in the function that calls them; a
// declaration that no call uses leaves no reference in the object. Every local has a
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
// the initialising function, which the loader calls and a reader calls
// before it waits; `thread`, `seen`: its locals; `tries`: the reader's
// count of sleeps; `cycle`: the panic message; `registration`: the static
// the loader reads. The identity is cast to `usize` on
// every target, idly where it is one already, so that the written-out
// file allows `clippy::unnecessary_cast`.
//
// slots: guard, state, storage, type, vis, handle, attrs, ident, make, made, expr, name, allow_deprecated, init, thread, tries, seen, cycle, sections, registration, abort, abort_guard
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
    /*written_out*/ #[allow(non_snake_case)] /*end written_out*/
    fn deref(&self) -> &Self::Target {
        if $state.load(::core::sync::atomic::Ordering::Acquire) != !0 {
            $init();
            extern "system" {
                #[cfg(not(windows))]
                fn usleep(_: ::core::primitive::u32) -> ::core::primitive::i32;
                #[cfg(windows)]
                fn Sleep(_: ::core::primitive::u32);
            }
            let mut $tries = 1;
            while $state.load(::core::sync::atomic::Ordering::Acquire) != !0 {
                #[cfg(not(any(windows, all(target_family = "wasm", not(target_feature = "atomics")))))]
                unsafe { usleep($tries) };
                #[cfg(windows)]
                unsafe { Sleep($tries >> 9) };
                $tries = ($tries << 1 | 1) & 1023;
            }
        }
        unsafe { &(*::core::ptr::addr_of!($storage)).assume_init_ref().0 }
    }
}
#[cold]
#[inline(never)]
/*written_out*/ #[allow(non_snake_case, non_camel_case_types, deprecated, clippy::unnecessary_literal_unwrap, clippy::unnecessary_cast)] /*end written_out*/
$allow_deprecated
#[cfg_attr(any(target_os = "linux", target_os = "android"), link_section = ".text.startup")]
extern "C" fn $init() {
    /*no_unwind*/ struct $abort; impl ::core::ops::Drop for $abort { fn drop(&mut self) { ::core::panic!("panic in a function that cannot unwind") } } let $abort_guard = $abort; /*end no_unwind*/
    extern "system" {
        #[cfg(not(any(windows, target_os = "solaris", target_os = "illumos", target_os = "hurd")))]
        fn pthread_self() -> ::core::primitive::usize;
        #[cfg(any(target_os = "solaris", target_os = "illumos", target_os = "hurd"))]
        fn pthread_self() -> ::core::primitive::u32;
        #[cfg(windows)]
        fn GetCurrentThreadId() -> ::core::primitive::u32;
    }
    #[cfg(all(target_family = "wasm", not(target_feature = "atomics")))]
    let $thread = 1;
    #[cfg(not(any(windows, all(target_family = "wasm", not(target_feature = "atomics")))))]
    let $thread = unsafe { pthread_self() } as ::core::primitive::usize;
    #[cfg(windows)]
    let $thread = unsafe { GetCurrentThreadId() } as ::core::primitive::usize;
    match $state.compare_exchange(0, $thread, ::core::sync::atomic::Ordering::Acquire, ::core::sync::atomic::Ordering::Acquire) {
        ::core::result::Result::Ok(_) => {
            let $handle::$handle(_, $make) = $name;
            unsafe { (*::core::ptr::addr_of_mut!($storage)).write($make()) };
            $state.store(!0, ::core::sync::atomic::Ordering::Release);
        }
        ::core::result::Result::Err($seen) => {
            if $seen == $thread {
                ::core::option::Option::<()>::None.expect($cycle);
            }
        }
    }
    /*no_unwind*/ ::core::mem::forget($abort_guard); /*end no_unwind*/
}
#[used]
/*written_out*/ #[allow(non_upper_case_globals)] /*end written_out*/
$sections
static $registration: unsafe extern "C" fn() = $init;
