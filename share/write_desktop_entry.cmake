# Run by `cmake --install`: writes the menu entry with the installed program's full path as its
# Exec and installs it. A path with a blank, a quote or a backslash stands in double quotes, with
# '"', '`', '$' and '\\' escaped, and '%' doubled, as the desktop entry format asks.
set(program "${CMAKE_INSTALL_PREFIX}/${VELTBACK_BINDIR}/veltback")
string(REPLACE "%" "%%" program "${program}")
if(program MATCHES "[ \t\"'`$\\]")
  string(REPLACE "\\" "\\\\" program "${program}")
  foreach(c "\"" "`" "$")
    string(REPLACE "${c}" "\\${c}" program "${program}")
  endforeach()
  set(program "\"${program}\"")
endif()
set(VELTBACK_INSTALLED_PROGRAM "${program}")
configure_file("${VELTBACK_DESKTOP_IN}" "${VELTBACK_DESKTOP_OUT}" @ONLY)
file(INSTALL "${VELTBACK_DESKTOP_OUT}"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${VELTBACK_DATADIR}/applications")
