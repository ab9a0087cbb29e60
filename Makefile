BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# e.g. CMAKE_ARGS="-DTELVORO_WERROR=ON -DTELVORO_SANITIZE=ON" BUILD=build-asan
CMAKE_ARGS ?=

.PHONY: all deps configure build run test bench install clean format format-check

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

SETTINGS_FILE = $(or $(XDG_CONFIG_HOME),$(HOME)/.config)/Qorvent/Telvoro.reg

run: build
	@if [ ! -f "$(SETTINGS_FILE)" ]; then \
	  echo "First start. To try the program with made-up logs: Сервис → Настройки, choose"; \
	  echo "\"Киевстар\" and the folder $(CURDIR)/samples/kyivstar, Сохранить, then"; \
	  echo "Файл → Загрузка логов... (F3). Or from the shell:"; \
	  echo "  $(BUILD)/bin/telvoro-cli settings --operator Киевстар --folder samples/kyivstar"; \
	  echo "  $(BUILD)/bin/telvoro-cli import"; \
	fi
	$(BUILD)/bin/telvoro

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@bench/run.sh $(BUILD)

# The C++ layout of .clang-format: applied, or checked (as .ci/run does).
format: deps
	@scripts/format.sh --apply

format-check: deps
	@scripts/format.sh

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
