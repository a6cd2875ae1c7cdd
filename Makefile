# The two commands: `make run` (build in Release and start the engine) and `make test` (build with
# sanitizers and run every test). Both install what they need on a fresh Debian 12 machine.

BUILD_DIR   ?= build
RUN_ROOT    ?= $(CURDIR)/run-data
RUN_ARGS    ?=
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)

APT_PACKAGES = build-essential cmake pkg-config git ca-certificates \
  libsqlite3-dev libcpp-httplib-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev sqlite3 curl \
  chromium nodejs \
  clang libclang-rt-14-dev

.PHONY: deps run build-release test bench clean install-desktop ui-test-deps ui-font test-tsan bench-deps bench-load

deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y --no-install-recommends $$missing; \
	fi

build-release: deps
	cmake -S . -B $(BUILD_DIR)/release -DCMAKE_BUILD_TYPE=Release -DHRP_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)/release -j $(JOBS)

# The engine's data (database, backups, exports) lives in $(RUN_ROOT), outside the build folder,
# so rebuilding or `make clean` never touches it. The interface files are linked in from ui/.
run: build-release
	mkdir -p $(RUN_ROOT)
	ln -sfn $(CURDIR)/ui $(RUN_ROOT)/ui
	$(BUILD_DIR)/release/hr-payroll-system --root $(RUN_ROOT) $(RUN_ARGS)

# Adds the engine to the current user's desktop menu, on the same root folder as `make run`.
install-desktop: build-release
	sh packaging/install-desktop.sh $(BUILD_DIR)/release/hr-payroll-system $(RUN_ROOT) $(CURDIR)/ui

test: deps ui-test-deps
	cmake -S . -B $(BUILD_DIR)/test -DCMAKE_BUILD_TYPE=Debug -DHRP_SANITIZE=ON
	cmake --build $(BUILD_DIR)/test -j $(JOBS)
	cd $(BUILD_DIR)/test && ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz-short

# libFuzzer targets (tests/fuzz) in a clang build of their own: `make fuzz` runs each for
# FUZZ_SECONDS, `make test` each for a minute. A crash, leak or sanitizer report fails the run and
# leaves the input in $(BUILD_DIR)/fuzz/fuzz-runs/<target>/.
.PHONY: fuzz fuzz-build fuzz-short
FUZZ_SECONDS       ?= 600
FUZZ_SHORT_SECONDS ?= 60
fuzz-build: deps
	cmake -S . -B $(BUILD_DIR)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DHRP_FUZZ=ON -DHRP_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)/fuzz -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	sh tests/fuzz/run_fuzzers.sh $(BUILD_DIR)/fuzz $(FUZZ_SECONDS)

fuzz-short: fuzz-build
	sh tests/fuzz/run_fuzzers.sh $(BUILD_DIR)/fuzz $(FUZZ_SHORT_SECONDS)

# The HTTP tests (real servers, a thread per connection) under ThreadSanitizer, in a build of its
# own: TSan cannot share one with the ASan build of `make test`, and it is not part of it.
# tests/http/tsan.supp lists the suppressions, each with its reason.
TSAN_TESTS = tests/http/http_server_test tests/http/http_payroll_api_test \
  tests/http/http_hostile_test tests/suite/core/suite_core_http_test \
  tests/suite/backup/backup_http_test tests/suite/messaging/suite_messaging_http_test \
  tests/suite/outbound/outbound_routes_http_test tests/suite/records/team_sync_engine_test
test-tsan: deps
	cmake -S . -B $(BUILD_DIR)/tsan -DCMAKE_BUILD_TYPE=Debug -DHRP_TSAN=ON
	cmake --build $(BUILD_DIR)/tsan -j $(JOBS) --target $(notdir $(TSAN_TESTS))
	@failed=""; for t in $(TSAN_TESTS); do \
	  echo "== $$t"; \
	  ( cd $(BUILD_DIR)/tsan && ALL_PROXY=http://127.0.0.1:9 \
	    TSAN_OPTIONS="suppressions=$(CURDIR)/tests/http/tsan.supp halt_on_error=0 second_deadlock_stack=1" \
	    ./$$t ) || failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "TSan failures:$$failed"; exit 1; fi

# The browser tests (tests/ui) drive the system's Chromium with playwright-core. npm comes with
# a nodejs that bundles it, otherwise from Debian's own npm package. `npm ci` runs again only
# when the lock file changed.
ui-test-deps: deps
	@command -v npm >/dev/null 2>&1 || { SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y --no-install-recommends npm; }
	@[ tests/ui/node_modules/.package-lock.json -nt tests/ui/package-lock.json ] || \
	  (cd tests/ui && npm ci --no-audit --no-fund)

# The icon font ui/fontawesome.ttf (committed) is the solid font of the free icon package, version
# 6; this target fetches it again from the npm registry, with its licence.
UI_FONT_PACKAGE = @fortawesome/fontawesome-free@6.7.2
ui-font:
	tmp=$$(mktemp -d) && cd $$tmp && npm pack --silent $(UI_FONT_PACKAGE) >/dev/null && tar xzf *.tgz && \
	  cp package/webfonts/fa-solid-900.ttf $(CURDIR)/ui/fontawesome.ttf && \
	  cp package/LICENSE.txt $(CURDIR)/ui/fontawesome-LICENSE.txt && rm -rf $$tmp

# The load run (bench/load) needs wrk and curl; they are not part of `make test`.
BENCH_PACKAGES = wrk curl
bench-deps:
	@missing=""; for p in $(BENCH_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y --no-install-recommends $$missing; \
	fi

# 64 connections for 60 s of mixed reads and writes on a seeded Release engine; see bench/README.md.
bench-load: bench-deps build-release
	nice -n 10 sh bench/load/run.sh $(BUILD_DIR)/release/hr-payroll-system

bench: deps bench-deps
	cmake -S . -B $(BUILD_DIR)/bench -DCMAKE_BUILD_TYPE=Release -DHRP_BUILD_TESTS=OFF -DHRP_BUILD_BENCH=ON
	cmake --build $(BUILD_DIR)/bench -j $(JOBS)
	cd $(BUILD_DIR)/bench && ./bench/run_benchmarks.sh

clean:
	rm -rf $(BUILD_DIR)
