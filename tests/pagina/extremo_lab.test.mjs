// The real program in the network lab, driven through its page by WebDriver under Xvfb.
import { test } from "node:test";
import { faltaParaExtremo } from "./webdriver.mjs";
import { enLab, faltaParaLab } from "./lab.mjs";

const falta = faltaParaExtremo();
if (falta) throw new Error(falta);

test("in the network lab: Principal radio and browser buttons stored, Iniciar runs with the lab's address, Parar stops", async (t) => {
  const sinLab = faltaParaLab();
  if (sinLab) {
    console.log(`SALTADO: ${sinLab}`);
    return t.skip(sinLab);
  }
  await enLab("pag", "sesion_lab.mjs", 300000);
});
