-- ardour7-lua ArdourReloadSession.lua <session folder>
-- Loads the saved session and reads back "Attack" (parameter 0) from the plug-in itself.
local function report (key, value) print ("drovamat:" .. key .. "=" .. tostring (value)) end

ARDOUR.config ():set_hide_dummy_backend (false)
assert (AudioEngine:set_backend ("None (Dummy)", "", "") ~= nil, "no Dummy backend")
assert (load_session (arg[1], "drov"), "cannot load the session")

local track = Session:route_by_name ("Drov")
assert (not track:isnil (), "the track is missing")
local plugin = track:nth_plugin (0)
assert (not plugin:isnil (), "the plug-in is missing")
report ("loaded", plugin:name ())
report ("attack", (ARDOUR.LuaAPI.get_processor_param (plugin, 0)))
close_session ()
