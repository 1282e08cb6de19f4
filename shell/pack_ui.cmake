# Packs the built interface (or the placeholder page when it was not built) and the icons into a
# GResource C file. Runs at every build; rewrites the output only when the packed files' contents
# changed (not their times: a rebuilt but identical interface must cost no relink).
#   -DUI_DIST -DPLACEHOLDER -DICONS -DOUT -DCOMPILER
if(EXISTS "${UI_DIST}/index.html")
  set(root "${UI_DIST}")
else()
  set(root "${PLACEHOLDER}")
endif()

file(GLOB_RECURSE ui_files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
file(GLOB icon_files LIST_DIRECTORIES false RELATIVE "${ICONS}" "${ICONS}/*.png")
list(SORT ui_files)

set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/app/ossel/ui\">\n")
set(signature "${root}\n")
foreach(f IN LISTS ui_files)
  file(SHA256 "${root}/${f}" digest)
  string(APPEND signature "${f} ${digest}\n")
  string(REPLACE "&" "&amp;" name "${f}")
  string(REPLACE "<" "&lt;" name "${name}")
  string(REPLACE "&" "&amp;" src "${root}/${f}")
  string(REPLACE "<" "&lt;" src "${src}")
  string(APPEND xml "    <file compressed=\"true\" alias=\"${name}\">${src}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n  <gresource prefix=\"/app/ossel/icons\">\n")
foreach(f IN LISTS icon_files)
  file(SHA256 "${ICONS}/${f}" digest)
  string(APPEND signature "icon ${f} ${digest}\n")
  string(APPEND xml "    <file alias=\"${f}\">${ICONS}/${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")

set(sig_file "${OUT}.signature")
if(EXISTS "${OUT}" AND EXISTS "${sig_file}")
  file(READ "${sig_file}" old)
  if(old STREQUAL signature)
    return()
  endif()
endif()

file(WRITE "${OUT}.xml" "${xml}")
execute_process(
  COMMAND "${COMPILER}" --generate-source --manual-register --c-name ossel_ui --target "${OUT}.tmp" "${OUT}.xml"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed for ${root}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
file(WRITE "${sig_file}" "${signature}")
