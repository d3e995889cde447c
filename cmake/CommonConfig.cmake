# Build flags every target of the project shares.
add_library(oravine_flags INTERFACE)
target_compile_features(oravine_flags INTERFACE cxx_std_20)
target_compile_options(oravine_flags INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${ORAVINE_WERROR}>:-Werror>)
target_compile_definitions(oravine_flags INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS)
