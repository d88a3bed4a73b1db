# make run   - install dependencies, build in Release and start Kavrel (with the local cloud
#              unless KAVREL_CLOUD_API_URL names a cloud account)
# make test  - install dependencies, build and run every test, then a sanitized mutation run of the import readers
# make bench - build in Release, run every benchmark and print the speed targets against them

JOBS ?= $(shell nproc)
BUILD_DEBUG := build/debug
BUILD_RELEASE := build/release
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR := $(CURDIR)
# The build folder's own path is left out of the hash (debug info keeps it), so a second checkout
# of the same commit compiles from the cache.
export CCACHE_NOHASHDIR := 1

.PHONY: run test bench deps build release app fuzz-orders

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DEBUG) -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(BUILD_DEBUG) -j $(JOBS)

release: deps
	@cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_RELEASE) -j $(JOBS)

# Only the application, what it links and the local cloud: make run builds no test or benchmark.
app: deps
	@cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_RELEASE) -j $(JOBS) --target kavrel kavrel-cloud-dev

# After the suite, a short mutation run over the import readers under the sanitizers.
test: build
	@cd $(BUILD_DEBUG) && ctest --output-on-failure -j $(JOBS)
	@bash scripts/import-mutation-run.sh 300

run: app
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display found. Run Kavrel under a virtual display:"; \
		echo "  xvfb-run -a -s '-screen 0 1920x1080x24' make run"; \
		exit 1; \
	fi
	@bash scripts/run-kavrel.sh $(BUILD_RELEASE)

# Each benchmark prints its figures and keeps them in bench-results/; then one table of the speed
# targets against them.
bench: release
	@rm -rf $(BUILD_RELEASE)/bench-results && mkdir -p $(BUILD_RELEASE)/bench-results
	@for b in $(BUILD_RELEASE)/bench/*_bench; do echo "== $$(basename $$b)"; \
		$$b --benchmark_out=$(BUILD_RELEASE)/bench-results/$$(basename $$b).json \
			--benchmark_out_format=json || exit 1; done
	@python3 bench/targets_table.py $(BUILD_RELEASE)/bench-results

# The order merge's property over many more cases than the suite runs, from a seed of its own,
# built in Release: make fuzz-orders CASES=1000000 SEED=7
CASES ?= 200000
SEED ?= $(shell date +%s)
fuzz-orders: deps
	@cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_RELEASE) -j $(JOBS) --target test_features_orders
	@RC_PARAMS="seed=$(SEED) max_success=$(CASES) max_size=80" QT_QPA_PLATFORM=offscreen \
		$(BUILD_RELEASE)/tests/test_features_orders \
		--gtest_filter='OrderMergeProperty.EveryUnitEndsOnItsBillWhateverOrderTheCopiesComeIn'
