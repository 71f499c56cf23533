-- wrk script: GET /v1/lookup?ip=A for random IPv4 addresses A, the same
-- sequence for every server measured (the seed is wrk's first argument after
-- "--"). The requests are made once, in init, so that the timed loop only
-- hands them out.
local Requests = {}
local Count = 100000
local Next = 0

function init(Arguments)
  math.randomseed(tonumber(Arguments[1]) or 20240601)
  for Index = 1, Count do
    local Address = string.format("%d.%d.%d.%d", math.random(0, 255), math.random(0, 255),
                                  math.random(0, 255), math.random(0, 255))
    Requests[Index] = wrk.format("GET", "/v1/lookup?ip=" .. Address)
  end
end

function request()
  Next = Next % Count + 1
  return Requests[Next]
end
