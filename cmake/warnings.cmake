# One warning set for every target of ours; -Werror is switched on by scripts/test.
add_library(tarvik_warnings INTERFACE)
target_compile_options(tarvik_warnings INTERFACE
  -Wall
  -Wextra
  -Wpedantic
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>  # a local hiding another local is almost always a mistake in drawing code (GCC only)
  -Wnon-virtual-dtor
  -Wcast-qual
  -Wformat=2
  -Wimplicit-fallthrough
  $<$<BOOL:${TARVIK_WERROR}>:-Werror>
)
