# Convenience wrapper around CMake.
#   make            the three programs (vek, apply-nodediff, vek-lzh-pack);
#                   needs only a C++ compiler and CMake
#   make test       the test suite (installs the Debian packages it needs)
#   make install    PREFIX (default /usr/local) and DESTDIR, stripped
#   make uninstall  removes what the last make install put in place
#   make deb        the Debian package (dpkg-buildpackage), under build-deb/
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
PROGRAMS = vek apply-nodediff vek-lzh-pack

.PHONY: all deps configure test demo bench format clean fuzz install uninstall deb

all:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > /dev/null
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

deps:
	@sh scripts/ensure-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DVEK_TESTS=ON $(CMAKE_FLAGS) > /dev/null

test: configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The archivers are checked (installed as root) before anything is built.
demo:
	@sh scripts/ensure-deps.sh --demo
	@$(MAKE) --no-print-directory all
	cmake --build $(BUILD) -j $(JOBS) --target nodelist-gen
	@sh scripts/demo.sh $(BUILD)

# The manifest of what was installed stays in $(BUILD)/install_manifest.txt,
# the directories the install made in $(BUILD)/install_dirs.txt (found by an
# install into a scratch tree first); make uninstall removes both, the
# directories only when they are empty.
install: all
	rm -rf $(BUILD)/install-probe
	DESTDIR="$(abspath $(BUILD))/install-probe" cmake --install $(BUILD) --prefix "$(PREFIX)" > /dev/null
	cd $(BUILD)/install-probe && find . -mindepth 1 -type d | sed 's|^\.||' | sort | \
	  while read -r d; do [ -d "$(DESTDIR)$$d" ] || echo "$(DESTDIR)$$d"; done > ../install_dirs.txt
	rm -rf $(BUILD)/install-probe
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

uninstall:
	@test -f $(BUILD)/install_manifest.txt || \
	  { echo "uninstall: no $(BUILD)/install_manifest.txt; run make install first" >&2; exit 1; }
	xargs -d '\n' rm -f -- < $(BUILD)/install_manifest.txt
	rm -f $(BUILD)/install_manifest.txt
	@if [ -f $(BUILD)/install_dirs.txt ]; then \
	  sort -r $(BUILD)/install_dirs.txt | while read -r d; do rmdir -- "$$d" 2>/dev/null || true; done; \
	  rm -f $(BUILD)/install_dirs.txt; fi

# The package is built from a copy of the tree under $(DEB_BUILD)/src, since
# dpkg-buildpackage writes into the source tree and its parent; the .deb,
# .buildinfo and .changes land in $(DEB_BUILD).
DEB_BUILD ?= build-deb
deb:
	@sh scripts/ensure-deps.sh --deb
	rm -rf $(DEB_BUILD)/src
	mkdir -p $(DEB_BUILD)/src/vek
	if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
	  git ls-files -z -co --exclude-standard | xargs -0 cp -P --parents -t $(DEB_BUILD)/src/vek; \
	else \
	  tar -c --exclude='./build*' --exclude='./out' . | tar -x -C $(DEB_BUILD)/src/vek; \
	fi
	cd $(DEB_BUILD)/src/vek && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
	  DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" dpkg-buildpackage -us -uc -b
	rm -f $(DEB_BUILD)/*.deb $(DEB_BUILD)/*.buildinfo $(DEB_BUILD)/*.changes
	mv $(DEB_BUILD)/src/*.deb $(DEB_BUILD)/src/*.buildinfo $(DEB_BUILD)/src/*.changes $(DEB_BUILD)/
	rm -rf $(DEB_BUILD)/src
	@ls $(DEB_BUILD)/vek_*.deb

# One table of VEK's costs beside their floors and peers (nlpatch from ifcico).
bench: configure
	@sh scripts/ensure-deps.sh ifcico
	cmake --build $(BUILD) -j $(JOBS) --target bench_table
	$(BUILD)/bench/vek_bench $(BUILD) $(CURDIR)/../shared/data

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz:
	@sh scripts/ensure-deps.sh clang libclang-rt-14-dev
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DVEK_FUZZ=ON -DVEK_TESTS=ON
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	sh fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The kill test with many more kill points than make test's 200.
SOAK_KILLS ?= 2000
.PHONY: soak
soak: configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && VEK_KILLS=$(SOAK_KILLS) ctest --output-on-failure -j $(JOBS) -R 'KillRun'

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
