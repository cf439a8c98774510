//! The adapter's side of the C ABI in `vorn_abi.h`: the records, the item
//! flattened into them, and the output stream rebuilt from them.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;

pub const ATTR_VORN: u8 = 0;
pub const ATTR_DTOR: u8 = 1;
const FLAG_USED_LINKER: u32 = 1;
const FLAG_WASM_INITIALISERS: u32 = 2;
const FLAG_UNWIND_ABORTS: u32 = 4;

const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const GROUP: u8 = 3;
const CLOSE: u8 = 4;
const REF: u8 = 5;
const STRING: u8 = 6;
const SOURCE: u8 = 7;

const ALONE: u8 = 0;
const JOINT: u8 = 1;

const PARENTHESIS: u8 = 0;
const BRACE: u8 = 1;
const BRACKET: u8 = 2;
const NONE: u8 = 3;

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
struct VornResult {
    status: i32,
    nodes: *const Node,
    node_count: usize,
    text: *const u8,
    text_len: usize,
    message: *const u8,
    message_len: usize,
    owner: *mut c_void,
}

// The layouts of `vorn_abi.h`: with every field at its natural alignment
// and the sizes adding up, `repr(C)` leaves no padding, so each field sits
// where the C header puts it.
const _: () = assert!(std::mem::size_of::<Node>() == 4 + 3 * 4 + std::mem::size_of::<usize>());
const _: () = assert!(std::mem::align_of::<Node>() == std::mem::align_of::<usize>());
const _: () = assert!(std::mem::size_of::<VornResult>() == 8 * std::mem::size_of::<usize>());

extern "C" {
    fn vorn_expand(
        attribute: u8,
        flags: u32,
        nodes: *const Node,
        node_count: usize,
        text: *const u8,
        text_len: usize,
        out: *mut VornResult,
    ) -> i32;
    fn vorn_result_free(result: *mut VornResult);
}

/// Expands `item` under the attribute: the core's output, or a panic with
/// its message, which the compiler reports as the attribute's error.
pub fn expand(attribute: u8, item: TokenStream) -> TokenStream {
    let mut input = Input {
        nodes: Vec::new(),
        text: String::new(),
        trees: Vec::new(),
    };
    input.flatten(item);
    let mut flags = 0;
    if cfg!(feature = "used_linker") {
        flags |= FLAG_USED_LINKER;
    }
    // Set by the build script for a compiler that runs every initialiser of
    // a wasm object; a proc macro runs in the compiler that built it.
    if matches!(option_env!("VORN_WASM_INITIALISERS"), Some("1")) {
        flags |= FLAG_WASM_INITIALISERS;
    }
    // Set for a compiler that aborts a panic out of an `extern "C"`
    // function, so that the output needs no guard of its own against it.
    if matches!(option_env!("VORN_UNWIND_ABORTS"), Some("1")) {
        flags |= FLAG_UNWIND_ABORTS;
    }
    let mut out = VornResult {
        status: 0,
        nodes: std::ptr::null(),
        node_count: 0,
        text: std::ptr::null(),
        text_len: 0,
        message: std::ptr::null(),
        message_len: 0,
        owner: std::ptr::null_mut(),
    };
    // SAFETY: the pointers describe live buffers of `input`; the core
    // always fills `out` and never unwinds.
    unsafe {
        vorn_expand(
            attribute,
            flags,
            input.nodes.as_ptr(),
            input.nodes.len(),
            input.text.as_ptr(),
            input.text.len(),
            &mut out,
        );
    }
    let out = Owned(out);
    let o = &out.0;
    // SAFETY: the core owns these buffers until `vorn_result_free`.
    let (nodes, text, message) = unsafe {
        (
            slice(o.nodes, o.node_count),
            slice(o.text, o.text_len),
            slice(o.message, o.message_len),
        )
    };
    match o.status {
        OK | COMPILE_ERRORS => match std::str::from_utf8(text) {
            Ok(text) => rebuild(nodes, text, input.trees),
            Err(_) => internal("the core returned text that is not UTF-8"),
        },
        // An abort carries the user's message, an internal failure one that
        // starts "internal error"; the compiler shows either.
        _ => {
            let message = String::from_utf8_lossy(message).into_owned();
            drop(out);
            panic!("{}", message)
        }
    }
}

fn internal(what: &str) -> ! {
    panic!("internal error in vorn: {}", what)
}

/// The core's result, released once.
struct Owned(VornResult);

impl Drop for Owned {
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

/// The item as flat records in depth-first order, each with the host's own
/// tree at the same index.
struct Input {
    nodes: Vec<Node>,
    text: String,
    trees: Vec<TokenTree>,
}

impl Input {
    /// Walks the item once with an explicit stack, so deep nesting costs no
    /// recursion.
    fn flatten(&mut self, item: TokenStream) {
        let mut stack = Vec::new();
        stack.push((item.into_iter(), usize::MAX));
        while !stack.is_empty() {
            let top = stack.len() - 1;
            let tree = match stack[top].0.next() {
                Some(tree) => tree,
                None => {
                    let group = stack[top].1;
                    if group != usize::MAX {
                        self.nodes[group].size = (self.nodes.len() - group - 1) as u32;
                    }
                    stack.pop();
                    continue;
                }
            };
            let index = self.nodes.len();
            let text_off = self.text.len();
            let mut node = Node {
                kind: IDENT,
                spacing: ALONE,
                delimiter: PARENTHESIS,
                reserved: 0,
                size: 0,
                source: 0,
                text_len: 0,
                text_off,
            };
            match &tree {
                TokenTree::Ident(i) => self.text.push_str(&i.to_string()),
                TokenTree::Punct(p) => {
                    node.kind = PUNCT;
                    if p.spacing() == Spacing::Joint {
                        node.spacing = JOINT;
                    }
                    self.text.push(p.as_char());
                }
                TokenTree::Literal(l) => {
                    node.kind = LITERAL;
                    self.text.push_str(&l.to_string());
                }
                TokenTree::Group(g) => {
                    node.kind = GROUP;
                    node.delimiter = match g.delimiter() {
                        Delimiter::Parenthesis => PARENTHESIS,
                        Delimiter::Brace => BRACE,
                        Delimiter::Bracket => BRACKET,
                        Delimiter::None => NONE,
                    };
                    stack.push((g.stream().into_iter(), index));
                }
            }
            node.text_len = (self.text.len() - text_off) as u32;
            self.nodes.push(node);
            self.trees.push(tree);
        }
    }
}

/// Builds the output stream: created tokens at their span, input trees
/// reused by index, moved on their last use since cloning a group is a call
/// into the compiler. Records that break the format are an internal error.
/// `uses` counts, for each input tree, the output records that still need
/// it, as itself or for its span: the last one takes the tree itself.
fn rebuild(nodes: &[Node], text: &str, mut trees: Vec<TokenTree>) -> TokenStream {
    let mut uses = vec![0u32; trees.len()];
    for n in nodes {
        if n.kind == REF || n.source != CALL_SITE {
            match uses.get_mut(n.source as usize) {
                Some(count) => *count += 1,
                None => internal("a reference to a tree that does not exist"),
            }
        }
    }
    let call_site = Span::call_site();
    let moved: TokenTree = Punct::new('.', Spacing::Alone).into();
    // One level for every open group. A run of created text stays the
    // stream the compiler lexed it into: taking it apart into trees and
    // putting them back would send every token across twice.
    let mut levels = Vec::new();
    levels.push(Level::new(Delimiter::None, call_site));
    for n in nodes {
        let i = n.source as usize;
        let mut span = call_site;
        if n.source != CALL_SITE && n.kind != REF {
            // Located at the input tree, but resolved at the call site, like
            // every other created token: at the user's own span, `::core` in
            // a 2015 crate would resolve from the crate root.
            span = call_site.located_at(trees[i].span());
            uses[i] -= 1;
            if uses[i] == 0 {
                trees[i] = moved.clone();
            }
        }
        let t = match text.get(n.text_off..n.text_off + n.text_len as usize) {
            Some(t) => t,
            None => internal("text out of range"),
        };
        let tree: TokenTree = match n.kind {
            IDENT => match t.strip_prefix("r#") {
                Some(raw) => Ident::new_raw(raw, span).into(),
                None => Ident::new(t, span).into(),
            },
            PUNCT => {
                let spacing = match n.spacing {
                    ALONE => Spacing::Alone,
                    JOINT => Spacing::Joint,
                    _ => internal("unknown spacing"),
                };
                let mut chars = t.chars();
                let mut p = match (chars.next(), chars.next()) {
                    (Some(c), None) => Punct::new(c, spacing),
                    _ => internal("punctuation that is not one character"),
                };
                p.set_span(span);
                p.into()
            }
            STRING => {
                let mut l = Literal::string(t);
                l.set_span(span);
                l.into()
            }
            SOURCE => {
                let created: TokenStream = match t.parse() {
                    Ok(created) => created,
                    Err(_) => internal("created tokens that do not lex"),
                };
                let level = top(&mut levels);
                level.flush();
                level.streams.push(created);
                continue;
            }
            GROUP => {
                let delimiter = match n.delimiter {
                    PARENTHESIS => Delimiter::Parenthesis,
                    BRACE => Delimiter::Brace,
                    BRACKET => Delimiter::Bracket,
                    NONE => Delimiter::None,
                    _ => internal("unknown delimiter"),
                };
                levels.push(Level::new(delimiter, span));
                continue;
            }
            CLOSE => {
                if levels.len() < 2 {
                    internal("unbalanced groups")
                }
                let level = top(&mut levels);
                let (delimiter, span) = (level.delimiter, level.span);
                let mut g = Group::new(delimiter, level.finish());
                g.set_span(span);
                levels.pop();
                g.into()
            }
            REF => {
                uses[i] -= 1;
                if uses[i] == 0 {
                    std::mem::replace(&mut trees[i], moved.clone())
                } else {
                    trees[i].clone()
                }
            }
            _ => internal("unknown record kind"),
        };
        top(&mut levels).trees.push(tree);
    }
    if levels.len() != 1 {
        internal("unbalanced groups")
    }
    top(&mut levels).finish()
}

fn top(levels: &mut [Level]) -> &mut Level {
    match levels.last_mut() {
        Some(level) => level,
        None => internal("unbalanced groups"),
    }
}

/// The contents of one group being rebuilt: streams in order, the last of
/// them still being gathered as trees.
struct Level {
    delimiter: Delimiter,
    span: Span,
    streams: Vec<TokenStream>,
    trees: Vec<TokenTree>,
}

impl Level {
    fn new(delimiter: Delimiter, span: Span) -> Level {
        Level {
            delimiter,
            span,
            streams: Vec::new(),
            trees: Vec::new(),
        }
    }

    fn flush(&mut self) {
        if !self.trees.is_empty() {
            let trees = std::mem::take(&mut self.trees);
            self.streams.push(trees.into_iter().collect());
        }
    }

    fn finish(&mut self) -> TokenStream {
        self.flush();
        if self.streams.len() == 1 {
            self.streams.pop().unwrap_or_default()
        } else {
            std::mem::take(&mut self.streams).into_iter().collect()
        }
    }
}
