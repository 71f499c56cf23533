// The lookup window in a browser: one address looked up ("查询"), a list
// pasted ("粘贴") and looked up line by line ("批量查询"), the results split
// by a text ("筛选") and copied ("复制"), all answered by this server's API.
"use strict";

const Caption = "Tessarune";
const SoftVersion = "1.0";
const SoftName = "Marvolendt";
const UpdateSiteRoot = "https://update.tessarune.example/";
const PortalSiteRoot = "https://ip.tessarune.example/";

const $ = (AId) => document.getElementById(AId);

// The lines of a box's text, split at CR LF, CR or LF; a final line break
// makes no extra empty line.
function Lines(AText) {
    if (AText === "")
        return [];
    const Result = AText.split(/\r\n|\r|\n/);
    if (Result[Result.length - 1] === "")
        Result.pop();
    return Result;
}

// A box filled line by line: each line followed by a line break.
function SetLines(ABox, ALines) {
    ABox.value = ALines.length ? ALines.join("\n") + "\n" : "";
}

function ShowMessage(AText) {
    window.alert(AText);
}

function SetStatus(AText) {
    $("StatusBar1").textContent = AText;
}

function ShowIPListCount() {
    SetStatus("待查列表数" + Lines($("Memo_IPlist").value).length);
}

// The message of a failed answer: the server's JSON error, else its status.
async function FailureText(AResponse) {
    try {
        const Body = await AResponse.json();
        if (Body && typeof Body.error === "string")
            return Body.error;
    } catch (Ignored) {
        // not JSON: the status says it
    }
    return AResponse.status + " " + AResponse.statusText;
}

async function Request(AUrl, AOptions) {
    try {
        return await fetch(AUrl, AOptions);
    } catch (Error) {
        ShowMessage("无法连接查询服务：" + Error.message);
        return null;
    }
}

// "查询": the address in Edit1; the caption tells whether it was found.
async function Button1Click() {
    const Response = await Request("v1/lookup?ip=" + encodeURIComponent($("Edit1").value),
                                   {headers: {Accept: "application/json"}});
    if (!Response)
        return;
    let Found = false;
    let Location = "";
    if (Response.ok) {
        const Row = await Response.json();
        Found = Row.found === true;
        Location = Found ? Row.location : "";
    } else if (Response.status !== 400) {
        ShowMessage(await FailureText(Response));
        return;
    }
    document.title = Found ? "True" : "False";
    $("Memo1").value = Location;
}

// "粘贴": the clipboard's text replaces the list. Where the browser gives
// the page no clipboard (a page not served from this host, or refused),
// the list is cleared and selected for the keyboard's paste.
async function Button6Click() {
    const List = $("Memo_IPlist");
    List.value = "";
    let Text = null;
    try {
        Text = await navigator.clipboard.readText();
    } catch (Ignored) {
        Text = null;
    }
    if (Text === null) {
        List.focus();
        FAwaitingPaste = true;
        SetStatus("按 Ctrl+V 粘贴到IP列表");
        return;
    }
    List.value = Text;
    ShowIPListCount();
}

let FAwaitingPaste = false;

function IPListPasted() {
    if (!FAwaitingPaste)
        return;
    FAwaitingPaste = false;
    // The box holds the pasted text only after the event.
    setTimeout(ShowIPListCount, 0);
}

let FBatchRunning = false;

// "批量查询": every line of the list, in order, as "line----location".
async function Button3Click() {
    const List = $("Memo_IPlist").value;
    if (List === "") {
        ShowMessage("IP列表不能为空.");
        return;
    }
    if (FBatchRunning)
        return;
    FBatchRunning = true;
    $("Button3").disabled = true;
    const Status = $("StatusBar1").textContent;
    const Total = Lines(List).length;
    try {
        $("Memo1").value = "";
        SetStatus("查询中 0/" + Total);
        const Response = await Request("v1/lookup", {
            method: "POST",
            headers: {"Content-Type": "text/plain; charset=utf-8", Accept: "text/plain"},
            body: List,
        });
        if (!Response)
            return;
        if (!Response.ok) {
            ShowMessage(await FailureText(Response));
            return;
        }
        const Text = await ReadWithProgress(Response, (ADone) => SetStatus("查询中 " + ADone + "/" + Total));
        $("Memo1").value = Text;
        $("GroupBox1Caption").textContent = "查询结果" + Lines(Text).length;
    } finally {
        SetStatus(Status);
        $("Button3").disabled = false;
        FBatchRunning = false;
    }
}

// The whole text of AResponse, calling AProgress with the lines so far as
// they arrive.
async function ReadWithProgress(AResponse, AProgress) {
    const Reader = AResponse.body.getReader();
    const Decoder = new TextDecoder("utf-8");
    const Parts = [];
    let Done = 0;
    for (;;) {
        const {value, done} = await Reader.read();
        if (done)
            break;
        const Part = Decoder.decode(value, {stream: true});
        for (let At = Part.indexOf("\n"); At >= 0; At = Part.indexOf("\n", At + 1))
            ++Done;
        Parts.push(Part);
        AProgress(Done);
    }
    Parts.push(Decoder.decode());
    return Parts.join("");
}

// A result line holds the filter text: an exact substring, letter case
// significant; an empty filter text is in no line.
function ContainsFilter(ALine, AFilter) {
    return AFilter !== "" && ALine.includes(AFilter);
}

// "筛选": lines of the results holding the filter text to the filter
// results, the others to the third box, and the holding ones removed from
// the results.
function Button2Click() {
    const Filter = $("Edit_search").value;
    const Matching = [];
    const Others = [];
    for (const Line of Lines($("Memo1").value))
        (ContainsFilter(Line, Filter) ? Matching : Others).push(Line);
    SetLines($("Memo2"), Matching);
    SetLines($("Memo3"), Others);
    SetLines($("Memo1"), Others);
}

// "复制": the box's whole text selected and copied, its lines ending in
// CR LF as on the desktop; an empty box leaves the clipboard as it was.
async function CopyBox(ABox) {
    ABox.focus();
    ABox.select();
    if (ABox.value === "")
        return;
    const Text = ABox.value.replace(/\r?\n/g, "\r\n");
    try {
        await navigator.clipboard.writeText(Text);
    } catch (Ignored) {
        // No clipboard for the page: the browser's own copy of the selection.
        document.execCommand("copy");
    }
}

function OpenAddress(AAddress) {
    window.open(AAddress, "_blank", "noopener");
}

function Connect(AId, AHandler) {
    $(AId).addEventListener("click", AHandler);
}

function FormCreate() {
    document.title = Caption + SoftVersion;
    Connect("Button1", Button1Click);
    Connect("Button3", Button3Click);
    Connect("Button6", Button6Click);
    Connect("Button2", Button2Click);
    Connect("Button5", () => CopyBox($("Memo1")));
    Connect("Button4", () => CopyBox($("Memo2")));
    Connect("Button7", () => CopyBox($("Memo3")));
    Connect("Button9", () => OpenAddress(UpdateSiteRoot + "?v=" + SoftName + SoftVersion));
    Connect("Button10", () => OpenAddress(PortalSiteRoot));
    $("Edit1").addEventListener("keydown", (AEvent) => {
        if (AEvent.key === "Enter")
            Button1Click();
    });
    $("Memo_IPlist").addEventListener("paste", IPListPasted);
    $("Memo1").focus();
}

FormCreate();
