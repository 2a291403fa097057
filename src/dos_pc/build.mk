# The DOS build: MOSAIC.COM from the viewer's folders and this platform
# folder, and the resident helpers that the DOSBox tests use, all in DOS_OUT
# (CMake sets it to dos/ of its build tree). Debian's g++ with -m16 and GNU
# ld; no C library, no libgcc. Run from the source root. DOS_WERROR=-Werror
# makes warnings errors, as CI wants; `lint` runs clang-tidy over this folder.
DOS_OUT ?= build/dos
DOS_WERROR ?=
VIEWER_FOLDERS := src/base src/devices src/tiles src/render src/interact src/driver
VIEWER_SOURCES := $(wildcard $(addsuffix /*.cpp,$(VIEWER_FOLDERS)))
PLATFORM_SOURCES := $(wildcard src/dos_pc/*.cpp)
HELPER_SOURCES := $(wildcard src/dos_pc/helpers/*.S)

DOS_CXX := g++
DOS_CXXFLAGS := -m16 -march=i386 -std=c++20 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pie \
  -fno-stack-protector -fno-asynchronous-unwind-tables -fno-threadsafe-statics \
  -mstringop-strategy=libcall -fno-tree-loop-distribute-patterns \
  -Wall -Wextra $(DOS_WERROR) -Isrc -MMD -MP
DOS_LDFLAGS := -m elf_i386 -nostdlib --no-warn-rwx-segments

CPP_OBJECTS := $(patsubst src/%.cpp,$(DOS_OUT)/obj/%.o,$(VIEWER_SOURCES) $(PLATFORM_SOURCES))
STARTUP_OBJECT := $(DOS_OUT)/obj/dos_pc/startup.o
HELPERS := $(patsubst src/dos_pc/helpers/%.S,$(DOS_OUT)/%.com,$(HELPER_SOURCES))

.PHONY: dos
dos: $(DOS_OUT)/MOSAIC.COM $(HELPERS)

$(DOS_OUT)/obj/%.o: src/%.cpp
	@mkdir -p $(dir $@)
	$(DOS_CXX) $(DOS_CXXFLAGS) -c $< -o $@

$(DOS_OUT)/obj/%.o: src/%.S
	@mkdir -p $(dir $@)
	$(DOS_CXX) -m16 -c $< -o $@

# Inline block moves under -m16 use 16-bit SI, DI and CX and silently wrap at
# 64 KiB; compiled code must leave them to the runtime's 32-bit ones.
$(DOS_OUT)/string-check.ok: $(CPP_OBJECTS)
	@if objdump -d -M i8086 $(CPP_OBJECTS) | grep -E '(movs|stos|lods|cmps|scas)[bwl]? .*\((%si|%di)\)'; then \
	  echo "16-bit string instructions in compiled code (above): they wrap at 64 KiB" >&2; exit 1; fi
	@touch $@

$(DOS_OUT)/mosaic.elf: $(STARTUP_OBJECT) $(CPP_OBJECTS) src/dos_pc/mosaic_com.ld $(DOS_OUT)/string-check.ok
	ld $(DOS_LDFLAGS) -T src/dos_pc/mosaic_com.ld --oformat elf32-i386 -o $@ $(STARTUP_OBJECT) $(CPP_OBJECTS)

$(DOS_OUT)/MOSAIC.COM: $(DOS_OUT)/mosaic.elf
	objcopy -O binary $< $@
	@echo "MOSAIC.COM: $$(stat -c %s $@) bytes"

$(DOS_OUT)/helpers/%.elf: $(DOS_OUT)/obj/dos_pc/helpers/%.o src/dos_pc/helpers/helper_com.ld
	@mkdir -p $(dir $@)
	ld $(DOS_LDFLAGS) -T src/dos_pc/helpers/helper_com.ld --oformat elf32-i386 -o $@ $<

$(DOS_OUT)/%.com: $(DOS_OUT)/helpers/%.elf
	objcopy -O binary $< $@

# clang-tidy parses the platform's sources as they are compiled here, less
# the two options that only steer GCC's code generation and the dependency
# files.
DOS_TIDY_FLAGS := $(filter-out -mstringop-strategy=% -fno-tree-loop-distribute-patterns -MMD -MP,$(DOS_CXXFLAGS))
LINTED_SOURCES := $(PLATFORM_SOURCES:%=lint/%)
.PHONY: lint $(LINTED_SOURCES)
lint: $(LINTED_SOURCES)
$(LINTED_SOURCES): lint/%: %
	clang-tidy --quiet $< -- $(DOS_TIDY_FLAGS)

-include $(CPP_OBJECTS:.o=.d)
