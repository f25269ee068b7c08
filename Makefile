# Two entry points: `make run` scans the startup volume, `make test` builds and
# runs every test, plainly and under the sanitizers.
JOBS ?= $(shell nproc)

.PHONY: run test build bootstrap bench clean

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

run: build
	./build/bin/trimwell-cli scan

test: bootstrap
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: build
	./build/bin/trimwell-bench-scan

clean:
	rm -rf build
