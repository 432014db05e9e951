# make run: install what is missing, build, start kro on the shipped system
# directory and a working copy of the demo data.   make test: build and test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUNDIR ?= .run
# CI runs a test that failed once more: a test that races the machine's load
# must fail twice to fail the run (the failure stays in the log).
CTEST_REPEAT ?=
PREFIX ?= /usr/local

.PHONY: all build run test deps clean format install

all: build

deps:
	@./scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@./scripts/prepare-run $(RUNDIR)/data
	SYSKRO=$(CURDIR)/data/system USRKRO=$(CURDIR)/$(RUNDIR)/data $(BUILD)/kro

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_REPEAT)

# make install [PREFIX=/usr/local] [DESTDIR=staging]: kro, its system
# directory under PREFIX/share/kro, the man page and the bash completion.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

format:
	find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
