# Build flags every target of the project shares.
option(ORAVINE_WERROR "Treat compiler warnings as errors (the debug preset sets it)" OFF)

add_library(oravine_flags INTERFACE)
target_compile_features(oravine_flags INTERFACE cxx_std_20)
# -Wnon-virtual-dtor and -Woverloaded-virtual catch interface mistakes (a
# missing virtual destructor, an override that silently hides a base overload).
target_compile_options(oravine_flags INTERFACE -Wall -Wextra -Wpedantic
  -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<BOOL:${ORAVINE_WERROR}>:-Werror>)
# No silent conversions between bytes and text: every one names its encoding.
target_compile_definitions(oravine_flags INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_USE_QSTRINGBUILDER
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS)
