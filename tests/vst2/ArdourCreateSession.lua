-- ardour7-lua ArdourCreateSession.lua <session folder>
-- Makes a session on the Dummy backend (its inputs play a sine wave), adds a stereo track with
-- the plug-in on it, rolls the transport, sets "Attack" (parameter 0) and saves.
-- Results go to stdout as "drovamat:key=value" lines.
local function report (key, value) print ("drovamat:" .. key .. "=" .. tostring (value)) end

ARDOUR.config ():set_hide_dummy_backend (false)
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend ~= nil, "no Dummy backend")
backend:set_device_name ("Sine Wave")

assert (create_session (arg[1], "drov", 48000), "cannot create the session")

local track = Session:new_audio_track (2, 2, nil, 1, "Drov", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true, false):front ()
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Drovamatv2", ARDOUR.PluginType.LXVST, "")
assert (not plugin:isnil (), "the host does not know the plug-in")
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "cannot insert the plug-in")
report ("inserted", plugin:name ())

-- Hear the input while rolling; meter it before the plug-in, then after the plug-in and fader.
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
track:set_meter_point (ARDOUR.MeterPoint.MeterInput)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
report ("input-peak", track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak))
track:set_meter_point (ARDOUR.MeterPoint.MeterPostFader)
ARDOUR.LuaAPI.usleep (500000)
report ("rolling", Session:transport_rolling ())
report ("position", Session:transport_sample ())
report ("output-peak-left", track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak))
report ("output-peak-right", track:peak_meter ():meter_level (1, ARDOUR.MeterType.MeterPeak))

report ("attack-set", ARDOUR.LuaAPI.set_processor_param (plugin, 0, 0.75))
report ("attack", (ARDOUR.LuaAPI.get_processor_param (plugin, 0)))

Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (200000)
report ("saved", Session:save_state ("", false, false, false, false, false) == 0)
close_session ()
