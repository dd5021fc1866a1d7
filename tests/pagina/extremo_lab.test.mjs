// The real program in the network lab, driven through its page by WebDriver under Xvfb.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { faltaParaExtremo, DUVANTA_EXE } from "./webdriver.mjs";
import { RAIZ } from "./ayuda.mjs";

const aqui = dirname(fileURLToPath(import.meta.url));
const falta = faltaParaExtremo();
if (falta) throw new Error(falta);

test("in the network lab: Principal radio and browser buttons stored, Iniciar runs with the lab's address, Parar stops", async (t) => {
  if (process.getuid?.() !== 0) {
    // CTest reports this line as a skip (and CI fails on skips).
    console.log("SALTADO: the network lab needs root (network namespaces); CI runs as root");
    return t.skip("needs root");
  }
  for (const p of ["ip", "dnsmasq", "tcpdump", "python3"])
    if (spawnSync("sh", ["-c", `command -v ${p}`]).status !== 0) throw new Error(`${p} is missing (scripts/dependencias.sh installs it)`);
  const lab = join(RAIZ, "tests", "lab", "lab.sh");
  const id = "pag" + (process.pid % 100000);
  // The guard removes the lab when this process ends, however it ends.
  const guardia = spawn(lab, ["guardia", id], { stdio: ["pipe", "ignore", "inherit"] });
  try {
    const arriba = spawnSync(lab, ["arriba", id], { encoding: "utf8" });
    assert.equal(arriba.status, 0, arriba.stderr);
    const datos = Object.fromEntries(arriba.stdout.trim().split("\n").map((l) => l.split("=")));
    // A link switched on gets its default route back, as from a network service.
    const servicio = spawnSync(lab, ["servicio", id], { encoding: "utf8" });
    assert.equal(servicio.status, 0, servicio.stderr);
    const hijo = spawnSync(
      "ip",
      ["netns", "exec", datos.ns_pc, process.execPath, join(aqui, "sesion_lab.mjs")],
      {
        encoding: "utf8",
        env: { ...process.env, DUVANTA_EXE, LAB_SEGUNDA_IP: datos.segunda_ip, LAB_NS: datos.ns_pc },
        timeout: 300000,
      },
    );
    assert.equal(hijo.status, 0, `${hijo.stdout}\n${hijo.stderr}`);
  } finally {
    guardia.stdin.end();
    await new Promise((r) => guardia.once("exit", r));
  }
});
