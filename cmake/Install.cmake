# What `cmake --install` puts where, and the Debian package made of it
# (scripts/package.sh).
include(GNUInstallDirs)

set(MERROWBY_MAINTAINER "Merrowby developers <merrowby@users.noreply.github.com>"
    CACHE STRING "Maintainer named in the Debian package")

set(data ${PROJECT_SOURCE_DIR}/data)
set(generated ${PROJECT_BINARY_DIR}/data)

# The newest entry of the changelog is this release: it must name the
# project's version, and its date dates the man pages and the AppStream release.
file(STRINGS ${data}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^merrowby \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "data/changelog has no entry for version ${PROJECT_VERSION} at its top")
endif()
file(STRINGS ${data}/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_trailer MATCHES ", ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "data/changelog: no date in the newest entry's trailer: ${changelog_trailer}")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
string(REGEX REPLACE "^(.)$" "0\\1" month ${month})
string(REGEX REPLACE "^(.)$" "0\\1" day ${day})
set(MERROWBY_RELEASE_DATE ${year}-${month}-${day})

# Debian wants man pages and the changelog compressed, without a time stamp.
set(gzipped)
function(merrowby_gzip source target)
    add_custom_command(OUTPUT ${target}
        COMMAND gzip -9nc ${source} > ${target}
        DEPENDS ${source}
        VERBATIM)
    set(gzipped ${gzipped} ${target} PARENT_SCOPE)
endfunction()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The song fields that merrowby-cli's man page and completion list, and the
# commands and options of the completion, are filled in from the program's
# own tables.
function(merrowby_fill_field_lists source target)
    add_custom_command(OUTPUT ${target}
        COMMAND fill_field_lists ${source} ${target}
        DEPENDS fill_field_lists ${source}
        VERBATIM)
endfunction()

install(TARGETS merrowby-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${data}/merrowby-cli.1.in ${generated}/merrowby-cli.1.in @ONLY)
merrowby_fill_field_lists(${generated}/merrowby-cli.1.in ${generated}/merrowby-cli.1)
merrowby_gzip(${generated}/merrowby-cli.1 ${generated}/merrowby-cli.1.gz)
install(FILES ${generated}/merrowby-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(completion ${generated}/merrowby-cli.bash-completion)
merrowby_fill_field_lists(${data}/merrowby-cli.bash-completion.in ${completion})
install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME merrowby-cli)

merrowby_gzip(${data}/changelog ${generated}/changelog.gz)
install(FILES ${generated}/changelog.gz ${data}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(MERROWBY_WINDOW)
    install(TARGETS merrowby RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    configure_file(${data}/merrowby.1.in ${generated}/merrowby.1 @ONLY)
    merrowby_gzip(${generated}/merrowby.1 ${generated}/merrowby.1.gz)
    install(FILES ${generated}/merrowby.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    install(FILES ${data}/${MERROWBY_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${data}/${MERROWBY_APP_ID}.metainfo.xml.in ${generated}/${MERROWBY_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${generated}/${MERROWBY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    # The PNGs are drawn by the window's own icon code from the same SVG.
    set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES ${data}/${MERROWBY_APP_ID}.svg DESTINATION ${hicolor}/scalable/apps)
    set(icons)
    foreach(size 48 256)
        set(png ${generated}/icons/${size}/${MERROWBY_APP_ID}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}
            COMMAND render_icon ${size} ${png}
            DEPENDS render_icon
            VERBATIM)
        list(APPEND icons ${png})
        set(MERROWBY_ICON_${size} ${png})
        install(FILES ${png} DESTINATION ${hicolor}/${size}x${size}/apps)
    endforeach()
endif()

add_custom_target(merrowby_data ALL DEPENDS ${gzipped} ${completion} ${icons})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME merrowby)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy the music off an iPod into a folder of your own")
set(CPACK_PACKAGE_DESCRIPTION [[
An iPod mounted as a USB disk keeps its songs as MP3 and AAC files with
meaningless names. Merrowby finds the iPod, reads every song's tags (ID3
tags of MP3 files; MP4 atoms of AAC, Apple Lossless and audiobook files),
lists the songs grouped by artist, album or genre, and copies the songs you
tick into a folder of your own, sorted into folders and named after their
tags. Copies already there are recognised and left alone.

The window's interface is Japanese. The package also holds merrowby-cli,
which lists and backs up the songs from the command line.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MERROWBY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/merrowby/merrowby)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no library dependency names them: Qt's Japanese
# texts for the standard buttons, a font with Japanese glyphs, and fonts for
# the Korean, Chinese and emoji that tags also hold. ./scripts/run.sh installs
# the same (scripts/packages.sh); check_install.sh holds the two in step.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-ipafont-gothic | fonts-japanese-gothic, fonts-noto-cjk, fonts-noto-color-emoji")
include(CPack)
