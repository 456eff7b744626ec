# The framework's VST3 wrapper answers a host's getMidiControllerAssignment by indexing its table of
# 16 channels x 130 controllers with the channel and controller numbers the host gives, unchecked: a
# host asking for controller 130 or beyond (the SDK names program change, poly pressure and more
# there) reads past the table. The bundle is built from a checked copy of that one wrapper unit,
# made here from the installed framework's own source with the lookup guarded, in place of the
# original. Configuring fails when the installed wrapper no longer has the line this guards, so a
# framework update cannot drop the guard unnoticed.

set(_hollowtap_vst3_client juce_audio_plugin_client_VST3)

if(NOT TARGET ${_hollowtap_vst3_client})
    message(FATAL_ERROR "CheckedVst3Wrapper: the framework defines no ${_hollowtap_vst3_client} target")
endif()

get_target_property(_hollowtap_client_sources ${_hollowtap_vst3_client} INTERFACE_SOURCES)
set(_hollowtap_original_unit "")

foreach(_source IN LISTS _hollowtap_client_sources)
    if(_source MATCHES "/juce_audio_plugin_client_VST3\\.cpp$")
        set(_hollowtap_original_unit "${_source}")
    endif()
endforeach()

if(_hollowtap_original_unit STREQUAL "")
    message(FATAL_ERROR "CheckedVst3Wrapper: no VST3 wrapper unit among ${_hollowtap_client_sources}")
endif()

get_filename_component(_hollowtap_client_dir "${_hollowtap_original_unit}" DIRECTORY)
set(_hollowtap_wrapper_source "${_hollowtap_client_dir}/VST3/juce_VST3_Wrapper.cpp")
file(READ "${_hollowtap_wrapper_source}" _hollowtap_wrapper)

set(_hollowtap_unchecked "        resultID = midiControllerToParameter[channel][midiControllerNumber];\n")
set(_hollowtap_checked
"        // Checked copy: a host may ask for any channel and controller number.
        if (! isPositiveAndBelow ((int) channel, (int) numMIDIChannels)
            || ! isPositiveAndBelow ((int) midiControllerNumber, (int) Vst::kCountCtrlNumber))
            return kResultFalse;

        resultID = midiControllerToParameter[channel][midiControllerNumber];\n")

string(FIND "${_hollowtap_wrapper}" "${_hollowtap_unchecked}" _hollowtap_at)

if(_hollowtap_at EQUAL -1)
    message(FATAL_ERROR "CheckedVst3Wrapper: ${_hollowtap_wrapper_source} no longer has the controller lookup it guards")
endif()

string(REPLACE "${_hollowtap_unchecked}" "${_hollowtap_checked}" _hollowtap_wrapper "${_hollowtap_wrapper}")

# The copy lives elsewhere: its includes relative to the module folder go through the include path.
string(REGEX REPLACE "#include \"\\.\\./utility/([^\"]+)\""
       "#include <juce_audio_plugin_client/utility/\\1>" _hollowtap_wrapper "${_hollowtap_wrapper}")

set(_hollowtap_checked_unit "${CMAKE_BINARY_DIR}/checked-vst3-wrapper/juce_audio_plugin_client_VST3_checked.cpp")
set(_hollowtap_previous "")

if(EXISTS "${_hollowtap_checked_unit}")
    file(READ "${_hollowtap_checked_unit}" _hollowtap_previous)
endif()

if(NOT _hollowtap_previous STREQUAL _hollowtap_wrapper)
    file(WRITE "${_hollowtap_checked_unit}" "${_hollowtap_wrapper}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_hollowtap_wrapper_source}")

list(REMOVE_ITEM _hollowtap_client_sources "${_hollowtap_original_unit}")
list(APPEND _hollowtap_client_sources "${_hollowtap_checked_unit}")
set_property(TARGET ${_hollowtap_vst3_client} PROPERTY INTERFACE_SOURCES "${_hollowtap_client_sources}")
