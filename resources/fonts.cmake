# The four fonts the launcher carries, copied from Debian's packages into the build
# output under the names the launcher installs them by. They are shipped beside the
# program rather than linked into it: the CJK pair alone is about 40 MiB, and every
# launcher copy (the replace process, test folders) would carry it again.
#
# Target `vlm_fonts`; VLM_FONT_OUTPUTS lists the copied files. Never committed.
set(VLM_FONT_SOURCES
  "LomaN.ttf=/usr/share/fonts/truetype/tlwg/Loma.ttf"
  "LomaB.ttf=/usr/share/fonts/truetype/tlwg/Loma-Bold.ttf"
  "SourceHanSansCNRegular.ttf=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
  "SourceHanSansCNBold.ttf=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc")

set(VLM_FONT_OUTPUTS "")
foreach(pair IN LISTS VLM_FONT_SOURCES)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 source)
  if(NOT EXISTS "${source}")
    message(WARNING "font ${source} missing (fonts-noto-cjk, fonts-tlwg-loma-ttf): ${name} not shipped")
    continue()
  endif()
  set(out "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${out}"
    DEPENDS "${source}"
    COMMENT "Font ${name}"
    VERBATIM)
  list(APPEND VLM_FONT_OUTPUTS "${out}")
endforeach()

add_custom_target(vlm_fonts ALL DEPENDS ${VLM_FONT_OUTPUTS})
if(TARGET launcher)
  add_dependencies(launcher vlm_fonts)
endif()
