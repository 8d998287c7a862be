-- Corvian controller protocol: a dissector for Wireshark and tshark.
--
-- Requests go to UDP port 5000 (normally broadcast), replies come back from
-- port 5000. Every datagram is an envelope around one scrambled frame:
--
--   envelope  L (2, BE) = 1 + frame length | key (1) | frame XOR key
--   frame     length field (2, BE) | command (1) | transaction (2, BE) |
--             fields | CRC-16/MODBUS (2, low byte first)
--
-- The length field of a request counts the bytes after it; that of a reply
-- counts the whole frame. The CRC covers the frame from the command code on.
-- Transmit requests carry a page pack, transmit replies page data; both may
-- hold an Ethernet parameter block (183 bytes, or 34 for the compact
-- layout) followed by its own CRC-16 (poly 0x1021, init 0x00F0).
--
-- Load it with:  wireshark -X lua_script:corvian.lua
--                tshark -X lua_script:corvian.lua -r capture.pcapng
-- or copy it into the personal plugin folder (~/.local/lib/wireshark/plugins).
--
-- User names and passwords are shown as stars unless the preference
-- "corvian.show_credentials" is set (Preferences > Protocols > Corvian, or
-- tshark -o corvian.show_credentials:TRUE).

local bit = bit32 or bit -- Lua 5.2 builds have bit32; older ones bit

local corvian = Proto("corvian", "Corvian controller protocol")

local kDefaultPort = 5000
local kFullBlockSize = 183
local kCompactBlockSize = 34
local kReplyTextLimit = 100 -- the module reads at most 100 bytes of a reply text

local commands = {
    [1] = "Search",
    [2] = "Login",
    [3] = "Set user name and password",
    [4] = "Transmit",
    [5] = "Log out or reset",
}
local directions = { [0] = "Request", [1] = "Reply" }
local checksumStates = { [0] = "Bad", [1] = "Good" }
local pageCommands = { [0x20] = "Write", [0x21] = "Read", [0x35] = "Command 0x35" }
local switches = { [0] = "Off", [1] = "On" }
local logoutParameters = { [0] = "Reboot", [1] = "Log out" }
local targetTypes = { [0] = "TCP", [1] = "UDP" }
local protocols = { [1] = "MODBUS-RTU", [2] = "MODBUS-TCP RTU" }
local socketModes = { [0] = "Server", [1] = "Client" }

local statusMeanings = {
    [2] = { [0] = "accepted", [1] = "user name wrong", [2] = "password wrong", [3] = "other error" },
    [3] = { [0] = "saved", [1] = "failed" },
    [4] = { [0] = "accepted", [1] = "login no longer valid" },
    [5] = { [0] = "done", [1] = "refused" },
}

local f = {}
local function field(key, value)
    f[key] = value
end

-- Envelope and frame
field("length", ProtoField.uint16("corvian.length", "Envelope length", base.DEC))
field("key", ProtoField.uint8("corvian.key", "Key", base.HEX))
field("frame", ProtoField.bytes("corvian.frame", "Unwrapped frame"))
field("direction", ProtoField.uint8("corvian.direction", "Direction", base.DEC, directions))
field("frame_length", ProtoField.uint16("corvian.frame_length", "Frame length field", base.DEC))
field("command", ProtoField.uint8("corvian.command", "Command", base.DEC, commands))
field("transaction", ProtoField.uint16("corvian.transaction", "Transaction", base.DEC))
field("crc", ProtoField.uint16("corvian.crc", "CRC-16/MODBUS", base.HEX))
field("crc_status", ProtoField.uint8("corvian.crc.status", "CRC status", base.DEC, checksumStates))
field("text_length", ProtoField.uint8("corvian.text_length", "Text length", base.DEC))

-- Requests
field("target", ProtoField.string("corvian.target", "Target CPU ID"))
field("oem", ProtoField.uint8("corvian.oem", "OEM code", base.DEC))
field("reserved", ProtoField.bytes("corvian.reserved", "Reserved"))
field("user", ProtoField.string("corvian.user", "User name"))
field("password", ProtoField.string("corvian.password", "Password"))
field("old_user", ProtoField.string("corvian.old_user", "Old user name"))
field("old_password", ProtoField.string("corvian.old_password", "Old password"))
field("new_user", ProtoField.string("corvian.new_user", "New user name"))
field("new_password", ProtoField.string("corvian.new_password", "New password"))
field("login_end", ProtoField.uint8("corvian.login_end", "End of login", base.HEX))
field("block_length", ProtoField.uint16("corvian.block_length", "Block length", base.DEC))
field("parameter", ProtoField.uint8("corvian.parameter", "Parameter", base.DEC, logoutParameters))

-- Replies
field("device_name", ProtoField.string("corvian.device_name", "Device name"))
field("cpu_id", ProtoField.string("corvian.cpu_id", "CPU ID"))
field("mac", ProtoField.ether("corvian.mac", "MAC address"))
field("model", ProtoField.uint8("corvian.model", "Model", base.DEC))
field("variant", ProtoField.uint8("corvian.variant", "Variant", base.DEC))
field("extra", ProtoField.bytes("corvian.extra", "Extra bytes"))
field("status", ProtoField.uint8("corvian.status", "Status", base.DEC))
field("data_count", ProtoField.uint8("corvian.data_count", "Page data count", base.DEC))

-- Page pack (transmit request) and page data (transmit reply)
for _, part in ipairs({ "pack", "page" }) do
    local title = part == "pack" and "Pack" or "Page data"
    field(part .. "_value", ProtoField.uint8("corvian." .. part .. ".value", title .. " value", base.DEC))
    field(part .. "_tag", ProtoField.uint8("corvian." .. part .. ".tag", title .. " tag", base.HEX))
    field(part .. "_count", ProtoField.uint8("corvian." .. part .. ".count", title .. " count", base.DEC))
    field(part .. "_command",
        ProtoField.uint16("corvian." .. part .. ".command", title .. " command", base.HEX, pageCommands))
    field(part .. "_marker", ProtoField.uint8("corvian." .. part .. ".marker", title .. " marker", base.HEX))
end
field("pack_argument", ProtoField.uint8("corvian.pack.argument", "Pack argument", base.DEC))
field("pack_crc", ProtoField.uint16("corvian.pack.crc", "Pack CRC-16/MODBUS", base.HEX))
field("pack_crc_status", ProtoField.uint8("corvian.pack.crc.status", "Pack CRC status", base.DEC, checksumStates))
field("block", ProtoField.bytes("corvian.block", "Parameter block"))
field("block_crc", ProtoField.uint16("corvian.block.crc", "Block checksum", base.HEX))
field("block_crc_status",
    ProtoField.uint8("corvian.block.crc.status", "Block checksum status", base.DEC, checksumStates))

-- The two block layouts, field by field: {key, kind, offset, name, values}
-- kinds: u8, x8 (shown in hexadecimal), u16 (LE), u32 (LE), ipv4, mac,
-- bytes:N, and bit: one bit field (its mask last) of the byte at the offset.
local fullLayout = {
    { "dhcp", "u8", 0, "DHCP", switches },
    { "ip", "ipv4", 1, "IP address" },
    { "mask", "ipv4", 5, "Subnet mask" },
    { "gateway", "ipv4", 9, "Default gateway" },
    { "web_server", "u8", 13, "Web server", switches },
    { "web_port", "u16", 14, "Web port" },
    { "reserved1", "bytes:8", 16, "Reserved" },
    { "max_clients", "u8", 24, "Max clients" },
    { "tcp_server", "u8", 25, "TCP server", switches },
    { "tcp_port", "u16", 26, "TCP server port" },
    { "tcp_keepalive", "u32", 28, "TCP server keep-alive (s)" },
    { "tcp_timeout", "u32", 32, "TCP server timeout (s)" },
    { "udp_server", "u8", 36, "UDP server", switches },
    { "udp_port", "u16", 37, "UDP server port" },
    { "udp_timeout", "u32", 39, "UDP server timeout (s)" },
    { "target_count", "u8", 43, "Target count" },
    { "mac", "mac", 172, "MAC address" },
    { "reserved2", "bytes:2", 178, "Reserved" },
    { "protocol", "u8", 180, "Protocol", protocols },
    { "reserved3", "bytes:2", 181, "Reserved" },
}
-- Targets 1 to 8: each field is an array of eight.
local fullTargetLayout = {
    { "enabled", "u8", 44, "Enabled", switches },
    { "type", "u8", 52, "Type", targetTypes },
    { "ip", "ipv4", 60, "IP address" },
    { "port", "u16", 92, "Port" },
    { "keepalive", "u32", 108, "Keep-alive (s)" },
    { "timeout", "u32", 140, "Timeout (s)" },
}
local compactLayout = {
    { "flags", "x8", 0, "Flags" },
    { "dhcp", "bit", 0, "DHCP", switches, 0x04 },
    { "ip", "ipv4", 1, "IP address" },
    { "mask", "ipv4", 5, "Subnet mask" },
    { "gateway", "ipv4", 9, "Default gateway" },
    { "constant", "u8", 13, "Constant" },
    { "keepalive", "u8", 14, "Keep-alive (s)" },
    { "timeout", "u8", 15, "Timeout (s)" },
    { "socket1.flags", "x8", 16, "Socket 1 flags" },
    { "socket1.mode", "bit", 16, "Socket 1 mode", socketModes, 0x02 },
    { "socket1.protocol", "bit", 16, "Socket 1 protocol", targetTypes, 0x04 },
    { "socket1.port", "u16", 17, "Socket 1 port" },
    { "reserved", "bytes:6", 19, "Reserved" },
    { "socket2.flags", "x8", 25, "Socket 2 flags" },
    { "socket2.enabled", "bit", 25, "Socket 2 enabled", switches, 0x01 },
    { "socket2.mode", "bit", 25, "Socket 2 mode", socketModes, 0x02 },
    { "socket2.protocol", "bit", 25, "Socket 2 protocol", targetTypes, 0x04 },
    { "socket2.source_port", "u16", 26, "Socket 2 source port" },
    { "socket2.dest_port", "u16", 28, "Socket 2 destination port" },
    { "socket2.dest_ip", "ipv4", 30, "Socket 2 destination IP address" },
}

local function KindSize(kind)
    if kind == "u8" or kind == "x8" or kind == "bit" then return 1 end
    if kind == "u16" then return 2 end
    if kind == "u32" or kind == "ipv4" then return 4 end
    if kind == "mac" then return 6 end
    return tonumber(kind:match("^bytes:(%d+)$"))
end

local function MakeLayoutField(prefix, entry)
    local key, kind, _, name, values, mask = entry[1], entry[2], entry[3], entry[4], entry[5], entry[6]
    local abbr = "corvian." .. prefix .. "." .. key
    if kind == "u8" then
        return ProtoField.uint8(abbr, name, base.DEC, values)
    elseif kind == "x8" then
        return ProtoField.uint8(abbr, name, base.HEX, values)
    elseif kind == "bit" then
        return ProtoField.uint8(abbr, name, base.DEC, values, mask)
    elseif kind == "u16" then
        return ProtoField.uint16(abbr, name, base.DEC, values)
    elseif kind == "u32" then
        return ProtoField.uint32(abbr, name, base.DEC, values)
    elseif kind == "ipv4" then
        return ProtoField.ipv4(abbr, name)
    elseif kind == "mac" then
        return ProtoField.ether(abbr, name)
    end
    return ProtoField.bytes(abbr, name)
end

local layoutFields = { full = {}, ["full.target"] = {}, compact = {} }
for prefix, layout in pairs({ full = fullLayout, ["full.target"] = fullTargetLayout, compact = compactLayout }) do
    for _, entry in ipairs(layout) do
        local pf = MakeLayoutField(prefix, entry)
        layoutFields[prefix][entry[1]] = pf
        f[prefix .. "." .. entry[1]] = pf
    end
end

local fieldList = {}
for _, pf in pairs(f) do
    fieldList[#fieldList + 1] = pf
end
corvian.fields = fieldList

local experts = {
    bad_crc = ProtoExpert.new("corvian.crc.bad", "Bad CRC-16/MODBUS", expert.group.CHECKSUM, expert.severity.ERROR),
    bad_pack_crc = ProtoExpert.new("corvian.pack.crc.bad", "Bad pack CRC-16/MODBUS", expert.group.CHECKSUM,
        expert.severity.ERROR),
    bad_block_crc = ProtoExpert.new("corvian.block.crc.bad", "Bad parameter block checksum", expert.group.CHECKSUM,
        expert.severity.ERROR),
    malformed = ProtoExpert.new("corvian.malformed", "Malformed", expert.group.MALFORMED, expert.severity.ERROR),
}
corvian.experts = { experts.bad_crc, experts.bad_pack_crc, experts.bad_block_crc, experts.malformed }

corvian.prefs.port = Pref.uint("UDP port", kDefaultPort, "The controllers' UDP port")
corvian.prefs.show_credentials = Pref.bool("Show credentials", false,
    "Show user names and passwords in the clear instead of as stars")

-- Checksums -----------------------------------------------------------------

local function Crc16Modbus(tvb, offset, count)
    local crc = 0xFFFF
    for i = offset, offset + count - 1 do
        crc = bit.bxor(crc, tvb(i, 1):uint())
        for _ = 1, 8 do
            if bit.band(crc, 1) ~= 0 then
                crc = bit.bxor(bit.rshift(crc, 1), 0xA001)
            else
                crc = bit.rshift(crc, 1)
            end
        end
    end
    return crc
end

-- CRC-16, polynomial 0x1021, MSB first, initial 0x00F0, no final XOR.
local function ParamBlockCrc(tvb, offset, count)
    local crc = 0x00F0
    for i = offset, offset + count - 1 do
        crc = bit.bxor(crc, bit.lshift(tvb(i, 1):uint(), 8))
        for _ = 1, 8 do
            if bit.band(crc, 0x8000) ~= 0 then
                crc = bit.band(bit.bxor(bit.lshift(crc, 1), 0x1021), 0xFFFF)
            else
                crc = bit.band(bit.lshift(crc, 1), 0xFFFF)
            end
        end
    end
    return crc
end

-- Adds a stored low-byte-first checksum and whether it matches.
local function AddChecksum(tree, tvb, at, expected, crcField, statusField, badExpert)
    local stored = tvb(at, 2):le_uint()
    local item = tree:add_le(crcField, tvb(at, 2))
    local good = stored == expected
    tree:add(statusField, tvb(at, 2), good and 1 or 0):set_generated()
    if not good then
        item:append_text(string.format(" [should be 0x%04x]", expected))
        item:add_proto_expert_info(badExpert)
    end
    return good
end

-- Frame fields ----------------------------------------------------------------

-- A reader over the unwrapped frame that stops at a limit and notes when a
-- field would run past it.
local Reader = {}
Reader.__index = Reader

local function NewReader(tvb, tree, offset, limit)
    return setmetatable({ tvb = tvb, tree = tree, pos = offset, limit = limit, short = false }, Reader)
end

function Reader:Has(count)
    if self.short or self.pos + count > self.limit then
        if not self.short then
            self.tree:add_proto_expert_info(experts.malformed, "Field runs past the end of the frame")
        end
        self.short = true
        return false
    end
    return true
end

function Reader:Add(pf, count, little)
    if not self:Has(count) then return nil end
    local range = self.tvb(self.pos, count)
    local item = little and self.tree:add_le(pf, range) or self.tree:add(pf, range)
    self.pos = self.pos + count
    return item, range
end

function Reader:Skip(count)
    if self:Has(count) then self.pos = self.pos + count end
end

-- A text: a length byte and its bytes. In a reply a length of 100 or more
-- counts as 100, as the module reads it.
function Reader:Text(pf, inReply, secret)
    if not self:Has(1) then return nil end
    local length = self.tvb(self.pos, 1):uint()
    local count = length
    if inReply and count > kReplyTextLimit then count = kReplyTextLimit end
    self.tree:add(f.text_length, self.tvb(self.pos, 1))
    self.pos = self.pos + 1
    if not self:Has(count) then return nil end
    local range = self.tvb(self.pos, count)
    self.pos = self.pos + count
    local text = count > 0 and range:string() or ""
    if secret and not corvian.prefs.show_credentials then
        self.tree:add(pf, range, string.rep("*", count))
        return string.rep("*", count)
    end
    self.tree:add(pf, range, text)
    return text
end

-- Parameter blocks -------------------------------------------------------------

-- One field of a layout, at offset inside the block that starts at blockStart.
local function AddLayoutEntry(tree, tvb, blockStart, pf, entry, offset)
    local kind = entry[2]
    local range = tvb(blockStart + offset, KindSize(kind))
    if kind == "u16" or kind == "u32" then
        return tree:add_le(pf, range)
    end
    return tree:add(pf, range)
end

local function AddBlock(tree, tvb, offset, size)
    local range = tvb(offset, size)
    if size == kFullBlockSize then
        local block = tree:add(f.block, range):set_text("Ethernet parameters (full layout, 183 bytes)")
        for _, entry in ipairs(fullLayout) do
            AddLayoutEntry(block, tvb, offset, layoutFields.full[entry[1]], entry, entry[3])
        end
        for k = 0, 7 do
            local target = block:add(tvb(offset + 44 + k, 1), "Target " .. (k + 1))
            for _, entry in ipairs(fullTargetLayout) do
                local stride = KindSize(entry[2])
                AddLayoutEntry(target, tvb, offset, layoutFields["full.target"][entry[1]], entry,
                    entry[3] + k * stride)
            end
        end
    elseif size == kCompactBlockSize then
        local block = tree:add(f.block, range):set_text("Ethernet parameters (compact layout, 34 bytes)")
        for _, entry in ipairs(compactLayout) do
            AddLayoutEntry(block, tvb, offset, layoutFields.compact[entry[1]], entry, entry[3])
        end
    else
        tree:add(f.block, range):append_text(" (no known layout)")
    end
end

-- Bad checksums of the datagram being dissected, for its summary line.
local badChecksums = {}

-- A block of `size` bytes at offset and its checksum right after it.
local function AddBlockWithChecksum(tree, tvb, offset, size)
    AddBlock(tree, tvb, offset, size)
    if not AddChecksum(tree, tvb, offset + size, ParamBlockCrc(tvb, offset, size), f.block_crc,
            f.block_crc_status, experts.bad_block_crc) then
        badChecksums[#badChecksums + 1] = "BAD BLOCK CHECKSUM"
    end
end

-- Transmit request: value, 0D, 00, count, command (BE), 80, 00, data, CRC.
local function AddPack(tree, tvb, offset, length)
    local pack = tree:add(tvb(offset, length), "Page pack")
    if length < 10 then
        pack:add_proto_expert_info(experts.malformed, "Pack shorter than its header and checksum")
        return nil
    end
    pack:add(f.pack_value, tvb(offset, 1))
    pack:add(f.pack_tag, tvb(offset + 1, 1))
    pack:add(f.pack_count, tvb(offset + 3, 1))
    pack:add(f.pack_command, tvb(offset + 4, 2))
    pack:add(f.pack_marker, tvb(offset + 6, 1))
    local command = tvb(offset + 4, 2):uint()
    local dataLength = length - 10
    if command == 0x35 and dataLength >= 1 then
        pack:add(f.pack_argument, tvb(offset + 8, 1))
    elseif command == 0x20 and dataLength >= 2 then
        AddBlockWithChecksum(pack, tvb, offset + 8, dataLength - 2)
    end
    if not AddChecksum(pack, tvb, offset + length - 2, Crc16Modbus(tvb, offset, length - 2), f.pack_crc,
            f.pack_crc_status, experts.bad_pack_crc) then
        badChecksums[#badChecksums + 1] = "BAD PACK CRC"
    end
    return command
end

-- Transmit reply data: value, 0D, 00, count L, command (BE), 80, 00, and for
-- a read the block of L - 6 bytes and its checksum.
local function AddPageData(tree, tvb, offset, length)
    local page = tree:add(tvb(offset, length), "Page data")
    if length < 8 then
        page:add_proto_expert_info(experts.malformed, "Page data shorter than its header")
        return nil
    end
    page:add(f.page_value, tvb(offset, 1))
    page:add(f.page_tag, tvb(offset + 1, 1))
    page:add(f.page_count, tvb(offset + 3, 1))
    page:add(f.page_command, tvb(offset + 4, 2))
    page:add(f.page_marker, tvb(offset + 6, 1))
    local count = tvb(offset + 3, 1):uint()
    local command = tvb(offset + 4, 2):uint()
    if command == 0x21 and count > 6 and count < 255 then
        local blockSize = count - 6
        if 8 + blockSize + 2 <= length then
            AddBlockWithChecksum(page, tvb, offset + 8, blockSize)
        else
            page:add_proto_expert_info(experts.malformed, "Block runs past the page data")
        end
    end
    return command
end

-- Requests and replies ---------------------------------------------------------

local function DissectRequest(reader, code, info)
    if code == 1 then
        reader:Add(f.oem, 1)
        reader:Add(f.reserved, 3)
        return
    end
    local target = reader:Text(f.target, false, false)
    if target then info[#info + 1] = "CPU ID " .. target end
    if code == 2 then
        reader:Text(f.user, false, true)
        reader:Text(f.password, false, true)
        reader:Add(f.login_end, 1)
    elseif code == 3 then
        reader:Text(f.old_user, false, true)
        reader:Text(f.old_password, false, true)
        reader:Text(f.new_user, false, true)
        reader:Text(f.new_password, false, true)
    elseif code == 4 then
        if not reader:Has(2) then return end
        local length = reader.tvb(reader.pos + 1, 1):uint() -- the high byte is always 0
        reader:Add(f.block_length, 2)
        if reader:Has(length) then
            local command = AddPack(reader.tree, reader.tvb, reader.pos, length)
            if command then info[#info + 1] = pageCommands[command] or string.format("0x%04x", command) end
            reader.pos = reader.pos + length
        end
    elseif code == 5 then
        local _, range = reader:Add(f.parameter, 1)
        if range then info[#info + 1] = logoutParameters[range:uint()] or "parameter " .. range:uint() end
    end
end

local function AddStatus(reader, code, info)
    local item, range = reader:Add(f.status, 1)
    if not range then return nil end
    local status = range:uint()
    local meaning = (statusMeanings[code] or {})[status] or "unspecified error"
    item:append_text(" (" .. meaning .. ")")
    info[#info + 1] = meaning
    return status
end

local function DissectReply(reader, code, info, checksumAt)
    if code == 1 then
        local name = reader:Text(f.device_name, true, false)
        local cpuId = reader:Text(f.cpu_id, true, false)
        reader:Add(f.mac, 6)
        if checksumAt - reader.pos >= 6 then
            reader:Add(f.model, 1)
            reader:Add(f.oem, 1)
            reader:Add(f.variant, 1)
            reader:Add(f.extra, 4)
        end
        if name then info[#info + 1] = name end
        if cpuId then info[#info + 1] = "CPU ID " .. cpuId end
        return
    end
    reader:Text(f.cpu_id, true, false)
    local status = AddStatus(reader, code, info)
    if code == 4 and status == 0 then
        local _, range = reader:Add(f.data_count, 1)
        if range and reader:Has(range:uint()) then
            local command = AddPageData(reader.tree, reader.tvb, reader.pos, range:uint())
            if command then info[#info + 1] = pageCommands[command] or string.format("0x%04x", command) end
            reader.pos = reader.pos + range:uint()
        end
    end
end

-- The unwrapped frame.
local function DissectFrame(frameTvb, tree, isReply, pinfo)
    local size = frameTvb:len()
    local frameTree = tree:add(f.frame, frameTvb()):set_text("Frame (" .. size .. " bytes)")
    if size < 7 then
        frameTree:add_proto_expert_info(experts.malformed, "Frame too short")
        return
    end
    local lengthField = frameTvb(0, 2):uint()
    local lengthItem = frameTree:add(f.frame_length, frameTvb(0, 2))
    -- Where the frame ends by its length field: a request's counts the bytes
    -- after it, a reply's the whole frame.
    local frameEnd = isReply and lengthField or lengthField + 2
    if frameEnd ~= size then
        lengthItem:add_proto_expert_info(experts.malformed,
            string.format("Length field gives a %d-byte frame, %d bytes unwrapped", frameEnd, size))
        if frameEnd > size or frameEnd < 7 then frameEnd = size end
    end
    local code = frameTvb(2, 1):uint()
    frameTree:add(f.command, frameTvb(2, 1))
    frameTree:add(f.transaction, frameTvb(3, 2))
    local checksumAt = frameEnd - 2

    local info = {}
    badChecksums = {}
    local reader = NewReader(frameTvb, frameTree, 5, checksumAt)
    if commands[code] then
        if isReply then
            DissectReply(reader, code, info, checksumAt)
        else
            DissectRequest(reader, code, info)
        end
    end
    if reader.pos < checksumAt and not reader.short then
        frameTree:add(frameTvb(reader.pos, checksumAt - reader.pos), "Bytes no field accounts for")
    end
    if not AddChecksum(frameTree, frameTvb, checksumAt, Crc16Modbus(frameTvb, 2, checksumAt - 2), f.crc,
            f.crc_status, experts.bad_crc) then
        badChecksums[#badChecksums + 1] = "BAD CRC"
    end

    local summary = (commands[code] or ("Command " .. code)) .. (isReply and " reply" or " request")
    summary = summary .. string.format(", transaction %d", frameTvb(3, 2):uint())
    if #info > 0 then summary = summary .. ": " .. table.concat(info, ", ") end
    if #badChecksums > 0 then summary = summary .. " [" .. table.concat(badChecksums, ", ") .. "]" end
    pinfo.cols.info:set(summary)
    frameTree:append_text(": " .. summary)
end

function corvian.dissector(tvb, pinfo, tree)
    if tvb:len() < 3 then return 0 end
    pinfo.cols.protocol = "Corvian"
    local port = corvian.prefs.port
    local isReply = pinfo.src_port == port and pinfo.dst_port ~= port
    local root = tree:add(corvian, tvb(), "Corvian controller protocol")
    root:add(f.direction, isReply and 1 or 0):set_generated()
    local envelopeLength = tvb(0, 2):uint()
    local lengthItem = root:add(f.length, tvb(0, 2))
    root:add(f.key, tvb(2, 1))
    local frameSize = envelopeLength - 1
    if envelopeLength < 1 or frameSize > tvb:len() - 3 then
        lengthItem:add_proto_expert_info(experts.malformed, "Envelope length does not match the datagram")
        frameSize = tvb:len() - 3
    end
    if frameSize <= 0 then return tvb:len() end

    local key = tvb(2, 1):uint()
    local bytes = ByteArray.new()
    bytes:set_size(frameSize)
    for i = 0, frameSize - 1 do
        bytes:set_index(i, bit.bxor(tvb(3 + i, 1):uint(), key))
    end
    DissectFrame(bytes:tvb("Unwrapped frame"), root, isReply, pinfo)
    return tvb:len()
end

local registeredPort = nil
local function RegisterPort()
    local udp = DissectorTable.get("udp.port")
    if registeredPort then udp:remove(registeredPort, corvian) end
    registeredPort = corvian.prefs.port
    udp:add(registeredPort, corvian)
end

function corvian.prefs_changed()
    if registeredPort ~= corvian.prefs.port then RegisterPort() end
end

RegisterPort()
