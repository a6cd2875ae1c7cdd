-- Mixed reads and writes against a seeded engine, as the interface and a busy office produce them.
-- The runner (bench/load/run.sh) writes ids.lua beside this script with the seeded numbers.
-- Counts every status per thread and prints them at the end, so 4xx refusals (an advance over the
-- cap, a second attendance entry) and any 5xx are visible next to wrk's own figures.

local ids = dofile(os.getenv("HRP_LOAD_IDS") or "ids.lua")
local threads = {}

local function pick(list) return list[math.random(#list)] end

-- Weighted mix; weights add up to 100.
local mix = {
  {25, function() return wrk.format("GET", "/api/state") end},
  {15, function() return wrk.format("GET", "/api/payslip-view?no=" .. pick(ids.payslips)) end},
  {10, function() return wrk.format("GET", "/api/advance-view?no=" .. pick(ids.advances)) end},
  {10, function() return wrk.format("GET", "/api/report-preview?kind=muster&month=" .. ids.month) end},
  {10, function()
    local body = string.format(
      '{"employeeId":%d,"advanceMonth":"%s","reason":"Load","amountKES":100}',
      pick(ids.employees), ids.advance_month)
    return wrk.format("POST", "/api/advance", {["Content-Type"] = "application/json"}, body)
  end},
  {15, function()
    local body = string.format(
      '{"employeeId":%d,"payrollMonth":"%s","daysWorked":%d,"notes":"load"}',
      pick(ids.employees), ids.advance_month, math.random(15, 22))
    return wrk.format("POST", "/api/attendance", {["Content-Type"] = "application/json"}, body)
  end},
  {15, function() return wrk.format("GET", "/api/quelvo/info") end},
}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  math.randomseed(os.time() + math.floor(os.clock() * 1e6))
  statuses = {}
end

function request()
  local roll = math.random(100)
  for _, entry in ipairs(mix) do
    roll = roll - entry[1]
    if roll <= 0 then return entry[2]() end
  end
  return mix[1][2]()
end

function response(status, headers, body)
  statuses[status] = (statuses[status] or 0) + 1
end

function done(summary, latency, requests)
  local total = {}
  for _, thread in ipairs(threads) do
    for status, count in pairs(thread:get("statuses")) do
      total[status] = (total[status] or 0) + count
    end
  end
  local keys = {}
  for status in pairs(total) do table.insert(keys, status) end
  table.sort(keys)
  io.write("Statuses:")
  for _, status in ipairs(keys) do io.write(string.format(" %d=%d", status, total[status])) end
  io.write("\n")
  for _, p in ipairs({50, 90, 99, 99.9}) do
    io.write(string.format("Latency p%s: %.2f ms\n", p, latency:percentile(p) / 1000))
  end
  io.write(string.format("Requests/s: %.1f\n", summary.requests / (summary.duration / 1e6)))
  local e = summary.errors
  io.write(string.format("Socket errors: connect %d, read %d, write %d, timeout %d; non-2xx/3xx %d\n",
    e.connect, e.read, e.write, e.timeout, e.status))
end
