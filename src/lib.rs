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

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;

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
    expand(ATTR_VORN, item)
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
    expand(ATTR_DTOR, item)
}

const ATTR_VORN: u8 = 0;
const ATTR_DTOR: u8 = 1;
const FLAG_USED_LINKER: u32 = 1;

const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const GROUP: u8 = 3;
const CLOSE: u8 = 4;
const REF: u8 = 5;
const LIT_STR: u8 = 6;
const LIT_INT: u8 = 7;
const SOURCE: u8 = 8;

const JOINT: u8 = 1;
const CALL_SITE: u32 = u32::MAX;

const OK: i32 = 0;
const COMPILE_ERRORS: i32 = 1;

#[repr(C)]
#[derive(Clone, Copy)]
struct Node {
    kind: u8,
    spacing: u8,
    delimiter: u8,
    reserved: u8,
    size: u32,
    source: u32,
    text_len: u32,
    text_off: usize,
}

#[repr(C)]
struct Outcome {
    status: i32,
    nodes: *const Node,
    node_count: usize,
    text: *const u8,
    text_len: usize,
    message: *const u8,
    message_len: usize,
    owner: *mut c_void,
}

extern "C" {
    fn vorn_expand(
        attribute: u8,
        flags: u32,
        nodes: *const Node,
        node_count: usize,
        text: *const u8,
        text_len: usize,
        out: *mut Outcome,
    ) -> i32;
    fn vorn_result_free(result: *mut Outcome);
}

/// The item as flat nodes in depth-first order, each with the host's own
/// tree at the same index.
struct Input {
    nodes: Vec<Node>,
    text: String,
    trees: Vec<TokenTree>,
    spans: Vec<Span>,
}

fn expand(attribute: u8, item: TokenStream) -> TokenStream {
    let input = flatten(item);
    let flags = if cfg!(feature = "used_linker") {
        FLAG_USED_LINKER
    } else {
        0
    };
    let mut out = std::mem::MaybeUninit::<Outcome>::uninit();
    // SAFETY: the pointers describe live buffers of `input`; the core
    // always fills `out` and never unwinds.
    let out = unsafe {
        vorn_expand(
            attribute,
            flags,
            input.nodes.as_ptr(),
            input.nodes.len(),
            input.text.as_ptr(),
            input.text.len(),
            out.as_mut_ptr(),
        );
        OutcomeGuard(out.assume_init())
    };
    let o = &out.0;
    if o.status == OK || o.status == COMPILE_ERRORS {
        // SAFETY: the core owns these buffers until `vorn_result_free`.
        let (nodes, text) = unsafe { (slice(o.nodes, o.node_count), slice(o.text, o.text_len)) };
        match std::str::from_utf8(text) {
            Ok(text) => return rebuild(nodes, text, input.trees, &input.spans),
            Err(_) => panic!("internal error in vorn: the core returned text that is not UTF-8"),
        }
    }
    // SAFETY: as above.
    let message = String::from_utf8_lossy(unsafe { slice(o.message, o.message_len) }).into_owned();
    drop(out);
    panic!("{}", message);
}

struct OutcomeGuard(Outcome);

impl Drop for OutcomeGuard {
    fn drop(&mut self) {
        // SAFETY: the outcome came from `vorn_expand` and is freed once.
        unsafe { vorn_result_free(&mut self.0) }
    }
}

unsafe fn slice<'a, T>(ptr: *const T, len: usize) -> &'a [T] {
    if len == 0 {
        &[]
    } else {
        std::slice::from_raw_parts(ptr, len)
    }
}

/// Walks the item once with an explicit stack, so deep nesting costs no
/// recursion.
fn flatten(item: TokenStream) -> Input {
    let mut input = Input {
        nodes: Vec::new(),
        text: String::new(),
        trees: Vec::new(),
        spans: Vec::new(),
    };
    let mut stack = vec![(item.into_iter(), usize::MAX)];
    while let Some((iter, _)) = stack.last_mut() {
        let tree = match iter.next() {
            Some(tree) => tree,
            None => {
                let (_, group) = stack.pop().expect("stack is not empty");
                if group != usize::MAX {
                    input.nodes[group].size = (input.nodes.len() - group - 1) as u32;
                }
                continue;
            }
        };
        let index = input.nodes.len();
        let mut node = Node {
            kind: IDENT,
            spacing: 0,
            delimiter: 0,
            reserved: 0,
            size: 0,
            source: index as u32,
            text_len: 0,
            text_off: input.text.len(),
        };
        match &tree {
            TokenTree::Ident(i) => input.text.push_str(&i.to_string()),
            TokenTree::Punct(p) => {
                node.kind = PUNCT;
                node.spacing = (p.spacing() == Spacing::Joint) as u8;
                input.text.push(p.as_char());
            }
            TokenTree::Literal(l) => {
                node.kind = LITERAL;
                input.text.push_str(&l.to_string());
            }
            TokenTree::Group(g) => {
                node.kind = GROUP;
                node.delimiter = match g.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                stack.push((g.stream().into_iter(), index));
            }
        }
        node.text_len = (input.text.len() - node.text_off) as u32;
        input.nodes.push(node);
        input.spans.push(tree.span());
        input.trees.push(tree);
    }
    input
}

/// Builds the output stream: created tokens at their span handle, input
/// trees reused by index: moved on their last use, since cloning a group
/// is a call into the compiler.
fn rebuild(nodes: &[Node], text: &str, trees: Vec<TokenTree>, spans: &[Span]) -> TokenStream {
    let span_of = |source: u32| match source {
        CALL_SITE => Span::call_site(),
        i => spans[i as usize],
    };
    let mut uses = vec![0u32; trees.len()];
    for n in nodes.iter().filter(|n| n.kind == REF) {
        uses[n.source as usize] += 1;
    }
    let mut trees: Vec<Option<TokenTree>> = trees.into_iter().map(Some).collect();
    let mut stack: Vec<(Delimiter, Span, Vec<TokenTree>)> =
        vec![(Delimiter::None, Span::call_site(), Vec::new())];
    for n in nodes {
        let t = &text[n.text_off..n.text_off + n.text_len as usize];
        let span = span_of(n.source);
        let tree: TokenTree = match n.kind {
            IDENT => match t.strip_prefix("r#") {
                Some(raw) => Ident::new_raw(raw, span).into(),
                None => Ident::new(t, span).into(),
            },
            PUNCT => {
                let spacing = if n.spacing == JOINT {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut p = Punct::new(t.chars().next().unwrap_or('?'), spacing);
                p.set_span(span);
                p.into()
            }
            LIT_STR | LIT_INT | LITERAL => {
                let mut l = match n.kind {
                    LIT_STR => Literal::string(t),
                    LIT_INT => Literal::u128_unsuffixed(t.parse().unwrap_or(0)),
                    _ => t.parse().unwrap_or_else(|_| Literal::string(t)),
                };
                l.set_span(span);
                l.into()
            }
            SOURCE => {
                let trees: TokenStream = t.parse().unwrap_or_else(|_| {
                    panic!("internal error in vorn: created tokens do not lex: {t}")
                });
                stack.last_mut().expect("balanced groups").2.extend(trees);
                continue;
            }
            GROUP => {
                let delimiter = match n.delimiter {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                stack.push((delimiter, span, Vec::new()));
                continue;
            }
            CLOSE => {
                let (delimiter, span, trees) = stack.pop().expect("balanced groups");
                let mut g = Group::new(delimiter, trees.into_iter().collect());
                g.set_span(span);
                g.into()
            }
            REF => {
                let i = n.source as usize;
                uses[i] -= 1;
                let tree = if uses[i] == 0 {
                    trees[i].take()
                } else {
                    trees[i].clone()
                };
                tree.expect("a tree is moved only on its last use")
            }
            _ => continue,
        };
        stack.last_mut().expect("balanced groups").2.push(tree);
    }
    stack
        .pop()
        .map(|(_, _, trees)| trees.into_iter().collect())
        .unwrap_or_default()
}
