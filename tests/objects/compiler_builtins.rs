// An empty stand-in for the crate that every `#![no_std]` crate links: the
// objects need nothing of it, and the wasm programs take memcpy and the like
// from wasi-libc.
#![feature(compiler_builtins)]
#![allow(internal_features)]
#![compiler_builtins]
#![no_std]
