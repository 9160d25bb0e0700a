# Writes a manual page as installed: the version on its .TH line becomes
# the package's, so that no page can tell of another version than the
# programs it describes; then compressed, as distributions keep them.
#   cmake -DPAGE=dravelok.1 -DVERSION=1.2b -DOUT=man/dravelok.1.gz -P man_page.cmake
file(READ "${PAGE}" text)
string(REGEX MATCH "^\\.TH [^\n]*\"DRAVELOK [^\"\n]*\"" title "${text}")
if(title STREQUAL "")
  message(FATAL_ERROR "${PAGE}: the first line is not a .TH line with \"DRAVELOK VERSION\"")
endif()
string(REGEX REPLACE "\"DRAVELOK [^\"\n]*\"$" "\"DRAVELOK ${VERSION}\"" versioned "${title}")
string(LENGTH "${title}" skip)
string(SUBSTRING "${text}" ${skip} -1 rest)
get_filename_component(name "${PAGE}" NAME)
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${dir}/${name}" "${versioned}${rest}")
execute_process(COMMAND gzip -9n -c "${dir}/${name}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${dir}/${name}: ${failed}")
endif()
