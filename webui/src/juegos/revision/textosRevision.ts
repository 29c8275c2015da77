// The review builds' string table, over the games area's shared one.
import type { TablaTextos } from "../../textos/app";
import type { TablaIdiomas } from "../../textos/idioma";
import { conComunes, type ClaveTextoJuegos } from "../comun/textosJuegos";

const es = {
  testNotInstalled: "La prueba no está instalada.",
  closeBeforeUninstallTest: "Cerrá el juego antes de desinstalar la prueba.",
  reviewTitle: "Revisión",
  reviewListFailed: "No se pudo cargar la lista de revisión:",
  reviewHint:
    "Builds enviados por desarrolladores que esperan tu aprobación. Se instalan en una carpeta aparte (_revision), sin pisar la versión publicada, y se juegan sin logros ni partidas en la nube.",
  reviewEmpty: "No hay builds en revisión.",
  sealApproved: "APROBADO",
  sealBlocked: "BLOQUEADO",
  sealUnderReview: "EN REVISIÓN",
  reviewStudio: "Estudio",
  reviewVersion: "Versión",
  reviewSize: "Tamaño",
  reviewScan: "Escaneo",
  scanClean: "Limpio",
  scanPending: "Pendiente",
  scanInfected: "Malware detectado",
  scanNotScanned: "Sin escanear",
  scanDisabled: "Deshabilitado",
  reviewSavesSetAside:
    "Mientras jugás la prueba, tus partidas de la versión publicada quedan apartadas y vuelven al cerrarla.",
  reviewSavesOwn: "Las partidas de la prueba quedan en su propia carpeta.",
  reviewTest: "Probar",
  reviewPlaying: "Jugando",
  reviewInstall: "Instalar para probar",
  reviewUninstall: "Desinstalar prueba",
  riskMalware: "ClamAV detectó MALWARE en este build. Instalalo solo si verificaste que es un falso positivo.",
  riskNotScanned: "Este build tiene ejecutables que NO se pudieron escanear con el antivirus.",
  riskPending: "Este build todavía no terminó de escanearse.",
  beforeInstalling: "Antes de instalar",
  acceptRiskInstall: "Entiendo el riesgo: instalar",
  reviewResolvedHeading: "Pruebas que ya no están en revisión",
  reviewResolvedHint: "El envío ya se resolvió: podés borrar la prueba.",
  resolvedApproved: "Aprobado",
  resolvedPublished: "Publicado",
  resolvedRejected: "Rechazado",
  resolvedGone: "Ya no está en revisión",
  deleteTest: "Borrar prueba",
};

export type ClaveTextoRevision = ClaveTextoJuegos | keyof typeof es;

const en: TablaTextos<keyof typeof es> = {
  testNotInstalled: "The test build is not installed.",
  closeBeforeUninstallTest: "Close the game before uninstalling the test build.",
  reviewTitle: "Review",
  reviewListFailed: "Could not load the review list:",
  reviewHint:
    "Builds sent by developers waiting for your approval. They install in a separate folder (_revision), without touching the published version, and run without achievements or cloud saves.",
  reviewEmpty: "There are no builds under review.",
  sealApproved: "APPROVED",
  sealBlocked: "BLOCKED",
  sealUnderReview: "UNDER REVIEW",
  reviewStudio: "Studio",
  reviewVersion: "Version",
  reviewSize: "Size",
  reviewScan: "Scan",
  scanClean: "Clean",
  scanPending: "Pending",
  scanInfected: "Malware detected",
  scanNotScanned: "Not scanned",
  scanDisabled: "Disabled",
  reviewSavesSetAside:
    "While you play the test, your published-version saves are set aside and come back when you close it.",
  reviewSavesOwn: "The test saves stay in its own folder.",
  reviewTest: "Test",
  reviewPlaying: "Playing",
  reviewInstall: "Install to test",
  reviewUninstall: "Uninstall test",
  riskMalware: "ClamAV detected MALWARE in this build. Install it only if you verified it is a false positive.",
  riskNotScanned: "This build has executables that could NOT be scanned by the antivirus.",
  riskPending: "This build has not finished scanning yet.",
  beforeInstalling: "Before installing",
  acceptRiskInstall: "I understand the risk: install",
  reviewResolvedHeading: "Tests no longer under review",
  reviewResolvedHint: "The submission was resolved: you can delete the test.",
  resolvedApproved: "Approved",
  resolvedPublished: "Published",
  resolvedRejected: "Rejected",
  resolvedGone: "No longer under review",
  deleteTest: "Delete test",
};

export const textosRevision: TablaIdiomas<ClaveTextoRevision> = conComunes({ es, en });
