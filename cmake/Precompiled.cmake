# Precompiled headers, one per family of targets. Each is compiled once, in a
# donor target of its own, and reused by every target of the family, which
# shares the donor's flags. PXN_PCH=OFF compiles every header in every unit,
# which shows a missing include that the precompiled set would hide.
option(PXN_PCH "Use precompiled headers" ON)

set(PXN_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)
set(PXN_PCH_FAMILIES base core gui test gui_test)

if(PXN_PCH)
  # family -> the libraries whose compile definitions and include folders the
  # family's users all have
  # base: Qt Core alone (the platform layer, the dial protocol and service, the
  # shell), whose units a header compiled with Qt Gui's definition does not fit
  set(_pxn_pch_base_libs Qt6::Core)
  set(_pxn_pch_core_libs Qt6::Core Qt6::Gui)
  set(_pxn_pch_gui_libs Qt6::Widgets)
  set(_pxn_pch_test_libs Qt6::Core Qt6::Gui GTest::gtest)
  set(_pxn_pch_gui_test_libs Qt6::Widgets GTest::gtest)
  foreach(family IN LISTS PXN_PCH_FAMILIES)
    add_library(pxn_pch_${family} OBJECT ${PXN_PCH_DIR}/Empty.cpp)
    target_link_libraries(pxn_pch_${family} PRIVATE pxn_build_rules ${_pxn_pch_${family}_libs})
    set(header ${PXN_PCH_DIR}/${family}.h)
    if(family STREQUAL "base")
      set(header ${PXN_PCH_DIR}/core.h) # the same headers, without Qt Gui
    endif()
    target_precompile_headers(pxn_pch_${family} PRIVATE ${header})
    set_target_properties(pxn_pch_${family} PROPERTIES AUTOMOC OFF)
  endforeach()
endif()

# pxn_precompile(TARGET FAMILY): TARGET compiles with FAMILY's headers
function(pxn_precompile target family)
  if(NOT family IN_LIST PXN_PCH_FAMILIES)
    message(FATAL_ERROR "no precompiled header family '${family}'")
  endif()
  if(PXN_PCH)
    target_precompile_headers(${target} REUSE_FROM pxn_pch_${family})
    # The moc collection of most targets is empty (their classes include their
    # own moc output), and loading the header set costs more than it saves on
    # the few that are not.
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      get_target_property(binary_dir ${target} BINARY_DIR)
      set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()
