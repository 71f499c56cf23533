-- wrk script: POST the file named by the first argument after "--" to the
-- URL, again and again on the same connection, answered as text/plain; the
-- requests per second times the file's lines are the lines per second.
function init(Arguments)
  local File = assert(io.open(Arguments[1], "rb"))
  wrk.method = "POST"
  wrk.body = File:read("*a")
  File:close()
  wrk.headers["Accept"] = "text/plain"
  wrk.headers["Content-Type"] = "text/plain"
end
