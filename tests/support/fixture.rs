//! Fixture crates: what a test writes (sources from `tests/fixtures/`,
//! extra files, a generated `Cargo.toml`) and where.

use super::*;

/// Every edition a fixture can be built in.
pub const EDITIONS: [&str; 4] = ["2015", "2018", "2021", "2024"];

/// What a fixture crate produces.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Kind {
    Bin,
    Lib,
    Cdylib,
    Staticlib,
}

/// A fixture crate to be written: sources from `tests/fixtures/<dir>/` and
/// from `file`, plus a generated `Cargo.toml`.
#[derive(Clone)]
pub struct Fixture {
    package: String,
    edition: &'static str,
    kind: Kind,
    deps: Vec<(String, PathBuf)>,
    features: Vec<&'static str>,
    own_features: Vec<&'static str>,
    files: BTreeMap<PathBuf, String>,
}

/// A fixture crate written to disk.
pub struct Crate {
    pub(crate) package: String,
    pub(crate) kind: Kind,
    pub(crate) dir: PathBuf,
}

pub(crate) fn repo_root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

/// Path of `name` in the scratch dir cargo gives integration tests.
pub fn tmp_path(name: &str) -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join(name)
}

pub(crate) fn fixtures_root() -> PathBuf {
    tmp_path("fixtures")
}

/// Target dir shared by every fixture build.
pub fn shared_target_dir() -> PathBuf {
    tmp_path("fixtures-target")
}

impl Fixture {
    /// A binary crate in edition 2021 named `package`; the name also names
    /// its directory and artifact, so it must be unique among all fixtures.
    pub fn new(package: &str) -> Self {
        Fixture {
            package: package.to_owned(),
            edition: "2021",
            kind: Kind::Bin,
            deps: Vec::new(),
            features: Vec::new(),
            own_features: Vec::new(),
            files: BTreeMap::new(),
        }
    }

    /// A binary crate in edition 2021 named after `tests/fixtures/<dir>/`
    /// and made of its files.
    pub fn from_sources(dir: &str) -> Self {
        Fixture::new(dir).sources(dir)
    }

    /// Adds every file under `tests/fixtures/<dir>/`, paths kept.
    pub fn sources(mut self, dir: &str) -> Self {
        let root = repo_root().join("tests/fixtures").join(dir);
        let mut pending = vec![root.clone()];
        while let Some(current) = pending.pop() {
            let entries = fs::read_dir(&current)
                .unwrap_or_else(|e| panic!("reading {}: {e}", current.display()));
            for entry in entries {
                let path = entry.unwrap().path();
                if path.is_dir() {
                    pending.push(path);
                } else {
                    let text = fs::read_to_string(&path)
                        .unwrap_or_else(|e| panic!("reading {}: {e}", path.display()));
                    let relative = path.strip_prefix(&root).unwrap().to_path_buf();
                    self.files.insert(relative, text);
                }
            }
        }
        assert!(!self.files.is_empty(), "no files in {}", root.display());
        self
    }

    /// Adds or replaces one source file.
    pub fn file(mut self, path: &str, text: &str) -> Self {
        self.files.insert(PathBuf::from(path), text.to_owned());
        self
    }

    /// Adds `tests/fixtures/shared/<name>` as `src/<name>`, for a `mod`
    /// item of the crate.
    pub fn shared(self, name: &str) -> Self {
        let path = repo_root().join("tests/fixtures/shared").join(name);
        let text =
            fs::read_to_string(&path).unwrap_or_else(|e| panic!("reading {}: {e}", path.display()));
        self.file(&format!("src/{name}"), &text)
    }

    /// Renames the crate, and so its directory and artifact.
    pub fn named(mut self, package: &str) -> Self {
        self.package = package.to_owned();
        self
    }

    pub fn edition(mut self, edition: &'static str) -> Self {
        assert!(EDITIONS.contains(&edition), "unknown edition {edition}");
        self.edition = edition;
        self
    }

    pub fn kind(mut self, kind: Kind) -> Self {
        self.kind = kind;
        self
    }

    /// Turns on a cargo feature of this crate's dependency on vorn.
    pub fn vorn_feature(mut self, feature: &'static str) -> Self {
        self.features.push(feature);
        self
    }

    /// Declares a cargo feature of this crate, which enables nothing else.
    pub fn feature(mut self, feature: &'static str) -> Self {
        self.own_features.push(feature);
        self
    }

    /// Depends on another fixture crate by path.
    pub fn dep(mut self, other: &Crate) -> Self {
        self.deps.push((other.package.clone(), other.dir.clone()));
        self
    }

    fn manifest(&self) -> String {
        let mut toml = format!(
            "[package]\nname = \"{}\"\nversion = \"0.0.0\"\nedition = \"{}\"\npublish = false\n\n",
            self.package, self.edition
        );
        match self.kind {
            Kind::Bin => {}
            Kind::Lib => toml.push_str("[lib]\ncrate-type = [\"lib\"]\n\n"),
            Kind::Cdylib => toml.push_str("[lib]\ncrate-type = [\"cdylib\"]\n\n"),
            Kind::Staticlib => toml.push_str("[lib]\ncrate-type = [\"staticlib\"]\n\n"),
        }
        if !self.own_features.is_empty() {
            toml.push_str("[features]\n");
            for feature in &self.own_features {
                toml.push_str(&format!("{feature} = []\n"));
            }
            toml.push('\n');
        }
        toml.push_str("[dependencies]\n");
        let features: Vec<String> = self.features.iter().map(|f| format!("{f:?}")).collect();
        toml.push_str(&format!(
            "vorn = {{ path = {}, features = [{}] }}\n",
            toml_string(repo_root()),
            features.join(", ")
        ));
        for (name, dir) in &self.deps {
            toml.push_str(&format!("{name} = {{ path = {} }}\n", toml_string(dir)));
        }
        // An empty workspace table keeps the fixture out of any enclosing
        // workspace.
        toml.push_str("\n[workspace]\n");
        toml
    }

    /// The crate written once in each edition, as `<package>_<edition>`.
    pub fn in_every_edition(&self) -> impl Iterator<Item = (&'static str, Crate)> + '_ {
        EDITIONS.into_iter().map(|edition| {
            let mut fixture = self.clone().edition(edition);
            fixture.package = format!("{}_{edition}", self.package);
            (edition, fixture.write())
        })
    }

    /// What `check` finds wrong with the crate written in each edition,
    /// every failure prefixed with its edition.
    pub fn failures_in_every_edition<I>(&self, mut check: impl FnMut(&Crate) -> I) -> Vec<String>
    where
        I: IntoIterator<Item = String>,
    {
        self.in_every_edition()
            .flat_map(|(edition, fixture)| {
                check(&fixture)
                    .into_iter()
                    .map(move |failure| format!("edition {edition}: {failure}"))
            })
            .collect()
    }

    /// Writes and builds the crate, panicking with the compiler output on
    /// failure.
    #[track_caller]
    pub fn built(self) -> Crate {
        let fixture = self.write();
        let build = fixture.build();
        assert!(build.success(), "{build}");
        fixture
    }

    /// Writes the crate, touching only files whose contents changed so that
    /// an unchanged fixture is not rebuilt.
    pub fn write(self) -> Crate {
        let dir = fixtures_root().join(&self.package);
        let mut files = self.files.clone();
        files.insert(PathBuf::from("Cargo.toml"), self.manifest());
        for (relative, text) in &files {
            let path = dir.join(relative);
            if fs::read_to_string(&path).ok().as_deref() == Some(text.as_str()) {
                continue;
            }
            fs::create_dir_all(path.parent().unwrap()).unwrap();
            fs::write(&path, text).unwrap_or_else(|e| panic!("writing {}: {e}", path.display()));
        }
        Crate {
            package: self.package,
            kind: self.kind,
            dir,
        }
    }
}

pub(crate) fn toml_string(path: &Path) -> String {
    let text = path.to_str().expect("non-UTF-8 path");
    let mut quoted = String::from("\"");
    for c in text.chars() {
        match c {
            '"' | '\\' => {
                quoted.push('\\');
                quoted.push(c);
            }
            _ => quoted.push(c),
        }
    }
    quoted.push('"');
    quoted
}
