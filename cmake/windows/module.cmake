# Windows: the module links against pd.dll through an import library that
# dlltool makes from pd.def, and carries the C and C++ runtime support it
# needs, so it loads with nothing beside it but pd.dll and the system's DLLs.
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES ${CMAKE_C_LIBRARY_ARCHITECTURE}-dlltool
               x86_64-w64-mingw32-dlltool dlltool)
endif()
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "dlltool not found: install mingw-w64 or set "
          "-DCMAKE_DLLTOOL")
endif()

set(KALVERN_PD_DEF "${CMAKE_CURRENT_LIST_DIR}/pd.def")
set(KALVERN_PD_IMPLIB "${CMAKE_BINARY_DIR}/libpd.dll.a")
add_custom_command(OUTPUT "${KALVERN_PD_IMPLIB}"
  COMMAND "${CMAKE_DLLTOOL}" --input-def "${KALVERN_PD_DEF}"
          --dllname pd.dll --output-lib "${KALVERN_PD_IMPLIB}"
  DEPENDS "${KALVERN_PD_DEF}" VERBATIM
  COMMENT "Import library for pd.dll from pd.def")
add_custom_target(kalvern_pd_implib DEPENDS "${KALVERN_PD_IMPLIB}")

function(kalvern_windows_module target)
  add_dependencies(${target} kalvern_pd_implib)
  target_link_libraries(${target} PRIVATE "${KALVERN_PD_IMPLIB}")
  # no link time in the PE header: the same sources give the same bytes
  target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++
                      -Wl,--no-insert-timestamp)
endfunction()
