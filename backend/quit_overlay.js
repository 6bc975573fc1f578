(function () {
  var T = {
    titre: __TITRE__,
    texte: __TEXTE__,
    rester: __RESTER__,
    fermer: __FERMER__,
    enCours: __EN_COURS__,
    puce1: __PUCE1__,
    puce2: __PUCE2__,
    etapes: [__ETAPE1__, __ETAPE2__, __ETAPE3__],
    dir: __DIR__
  };

  // A second close request while the overlay is shown only brings the focus back.
  var dejaLa = document.getElementById('omb-quitter');
  if (dejaLa) {
    var resterExistant = dejaLa.querySelector('.omq-rester');
    if (resterExistant) { resterExistant.focus(); }
    return;
  }

  var racine = document.documentElement;
  var SVG = 'http://www.w3.org/2000/svg';
  var ALIMENTATION = ['M12 2v10', 'M18.4 6.6a9 9 0 1 1-12.8 0'];
  var COCHE = ['M20 6 9 17l-5-5'];
  var MAISON = ['m3 10 9-7 9 7v10a1 1 0 0 1-1 1h-5v-6H9v6H4a1 1 0 0 1-1-1z'];

  var style = document.createElement('style');
  style.id = 'omb-quitter-style';
  style.textContent = [
    // A card taller than the window (large text) starts at the top and the backdrop scrolls;
    // the card's auto margins centre it wherever it fits.
    '#omb-quitter{position:fixed;inset:0;z-index:2147483646;display:grid;justify-items:center;' +
      'align-items:start;overflow-y:auto;overscroll-behavior:contain;' +
      'padding:1rem;box-sizing:border-box;margin:0;' +
      'background:radial-gradient(ellipse 60% 60% at 50% 40%,rgba(14,116,190,.28),rgba(5,10,24,.72));' +
      '-webkit-backdrop-filter:blur(10px) saturate(140%);backdrop-filter:blur(10px) saturate(140%);' +
      'animation:omq-fond .25s ease;' +
      "font-family:'Plus Jakarta Sans','Inter',system-ui,-apple-system,'Segoe UI',sans-serif;" +
      'line-height:normal;text-align:start}',
    '#omb-quitter *,#omb-quitter *::before,#omb-quitter *::after{box-sizing:border-box}',
    '#omb-quitter .omq-carte{position:relative;width:min(460px,100%);margin-block:auto;' +
      'border-radius:26px;' +
      'overflow:hidden;color:#e2e8f0;' +
      'background:linear-gradient(160deg,rgba(15,23,42,.96),rgba(10,18,36,.98));' +
      'border:1px solid rgba(148,163,184,.18);' +
      'box-shadow:0 50px 120px -40px rgba(2,6,23,.9),0 0 0 1px rgba(56,189,248,.08),' +
      'inset 0 1px 0 rgba(255,255,255,.06);' +
      'animation:omq-carte .38s cubic-bezier(.2,.9,.3,1.15)}',
    '#omb-quitter .omq-halo{position:absolute;top:-40%;left:-20%;right:-20%;height:260px;' +
      'pointer-events:none;' +
      'background:radial-gradient(closest-side,rgba(30,160,230,.35),transparent);filter:blur(10px)}',
    '#omb-quitter .omq-tete{position:relative;padding:2.1rem 1.8rem .4rem;text-align:center}',
    '#omb-quitter .omq-icone{position:relative;display:grid;place-items:center;width:76px;' +
      'height:76px;margin:0 auto 1rem;border-radius:24px;' +
      'background:linear-gradient(140deg,#1ea0e6,#0b5fc0);' +
      'box-shadow:0 18px 40px -14px rgba(30,160,230,.9),inset 0 1px 0 rgba(255,255,255,.35)}',
    '#omb-quitter .omq-icone svg{width:34px;height:34px}',
    "#omb-quitter .omq-icone::after{content:'';position:absolute;inset:-6px;border-radius:28px;" +
      'border:1px solid rgba(56,189,248,.35);animation:omq-pouls 2.4s ease-out infinite}',
    '#omb-quitter h2{margin:0;font-family:inherit;font-size:1.45rem;font-weight:800;' +
      'letter-spacing:-.015em;line-height:1.25;color:#f8fafc}',
    '#omb-quitter .omq-corps{position:relative;padding:.6rem 1.7rem 1.7rem}',
    '#omb-quitter p{margin:0 0 1.1rem;text-align:center;color:#94a3b8;line-height:1.6;' +
      'font-size:.94rem}',
    '#omb-quitter .omq-puces{display:flex;flex-wrap:wrap;justify-content:center;gap:.5rem;' +
      'margin:0 0 1.4rem;padding:0;list-style:none}',
    '#omb-quitter .omq-puces li{display:inline-flex;align-items:center;gap:.4rem;margin:0;' +
      'border-radius:999px;padding:.38rem .75rem;font-size:.78rem;font-weight:600;color:#bae6fd;' +
      'background:rgba(14,165,233,.1);border:1px solid rgba(56,189,248,.22)}',
    '#omb-quitter .omq-puces svg{width:14px;height:14px;flex:none}',
    '#omb-quitter .omq-boutons{display:grid;grid-template-columns:1fr 1fr;gap:.75rem}',
    '#omb-quitter .omq-boutons button{display:flex;align-items:center;justify-content:center;' +
      'gap:.5rem;margin:0;font-family:inherit;font-weight:700;font-size:.93rem;' +
      'line-height:1.2;padding:.9rem 1rem;border-radius:14px;cursor:pointer;' +
      'transition:transform .15s,box-shadow .15s,background .15s}',
    '#omb-quitter .omq-boutons button:hover{transform:translateY(-2px)}',
    '#omb-quitter .omq-boutons button:focus-visible{outline:3px solid #38bdf8;outline-offset:3px}',
    '#omb-quitter .omq-boutons svg{width:17px;height:17px;flex:none}',
    '#omb-quitter .omq-rester{background:linear-gradient(135deg,#1ea0e6,#0b5fc0);color:#fff;' +
      'border:0;box-shadow:0 14px 30px -14px rgba(30,160,230,.9)}',
    '#omb-quitter .omq-fermer{background:rgba(239,68,68,.08);color:#fca5a5;' +
      'border:1px solid rgba(239,68,68,.35)}',
    '#omb-quitter .omq-fermer:hover{background:rgba(239,68,68,.16);color:#fecaca}',
    '#omb-quitter .omq-attente{display:none;flex-direction:column;gap:.6rem;margin:0;padding:0;' +
      'list-style:none}',
    '#omb-quitter.omq-en-cours .omq-puces,#omb-quitter.omq-en-cours .omq-boutons{display:none}',
    '#omb-quitter.omq-en-cours .omq-attente{display:flex}',
    '#omb-quitter .omq-attente li{display:flex;align-items:center;gap:.7rem;margin:0;' +
      'padding:.65rem .85rem;border-radius:12px;font-size:.88rem;font-weight:600;color:#64748b;' +
      'background:rgba(148,163,184,.06);border:1px solid rgba(148,163,184,.12);' +
      'transition:color .3s,background .3s,border-color .3s}',
    '#omb-quitter .omq-pt{position:relative;flex:none;width:20px;height:20px;border-radius:50%;' +
      'border:2px solid #334155}',
    '#omb-quitter .omq-attente li.actif{color:#e2e8f0;border-color:rgba(56,189,248,.35);' +
      'background:rgba(14,165,233,.08)}',
    '#omb-quitter li.actif .omq-pt{border-color:#38bdf8;border-top-color:transparent;' +
      'animation:omq-tour .8s linear infinite}',
    '#omb-quitter .omq-attente li.fait{color:#86efac}',
    '#omb-quitter li.fait .omq-pt{background:#22c55e;border-color:#22c55e}',
    "#omb-quitter li.fait .omq-pt::after{content:'';position:absolute;left:4px;top:4px;" +
      'width:8px;height:4px;border-bottom:2px solid #052e16;' +
      'border-inline-start:2px solid #052e16;transform:rotate(-45deg)}',
    // A check mark is not mirrored: in a right-to-left page the start side is the right one,
    // which would turn the mark into a chevron, so draw it on the left there as well.
    '#omb-quitter[dir=rtl] li.fait .omq-pt::after{border-right:0;border-left:2px solid #052e16}',
    '@media (max-width:420px){#omb-quitter .omq-boutons{grid-template-columns:1fr}}',
    // A low viewport (large text zooms the page: 290 px high at 2 in the default window): the
    // tile moves beside the question and the card is held to the viewport, the question and the
    // buttons whole; the explanation gives way first (it scrolls within itself), and the badges,
    // which repeat it, go where even that is short.
    '@media (max-height:460px){#omb-quitter{padding:.75rem}' +
      '#omb-quitter .omq-carte{display:flex;flex-direction:column;' +
      'max-height:calc(100vh - 1.5rem)}' +
      '#omb-quitter .omq-tete{flex:none;display:flex;align-items:center;justify-content:center;' +
      'gap:.8rem;padding:1.1rem 1.4rem .2rem}' +
      '#omb-quitter .omq-icone{flex:none;width:44px;height:44px;margin:0;border-radius:14px}' +
      '#omb-quitter .omq-icone svg{width:22px;height:22px}' +
      '#omb-quitter .omq-icone::after{inset:-4px;border-radius:17px}' +
      '#omb-quitter .omq-corps{flex:0 1 auto;min-height:0;display:flex;flex-direction:column;' +
      'padding:.5rem 1.4rem 1.1rem}' +
      '#omb-quitter p{flex:0 1 auto;min-height:1.6em;overflow-y:auto;margin-bottom:.8rem}' +
      '#omb-quitter .omq-puces{flex:none;margin-bottom:1rem}' +
      '#omb-quitter .omq-boutons{flex:none}' +
      '#omb-quitter .omq-boutons button{padding:.7rem 1rem}' +
      '#omb-quitter .omq-attente{flex:none}' +
      '#omb-quitter .omq-attente li{padding:.45rem .85rem}}',
    '@media (max-height:330px){#omb-quitter .omq-puces{display:none}}',
    '@media (prefers-reduced-motion:reduce){#omb-quitter,#omb-quitter *,' +
      '#omb-quitter *::before,#omb-quitter *::after{animation:none!important}}',
    '@keyframes omq-fond{from{opacity:0}to{opacity:1}}',
    '@keyframes omq-carte{from{opacity:0;transform:translateY(18px) scale(.95)}' +
      'to{opacity:1;transform:none}}',
    '@keyframes omq-tour{to{transform:rotate(360deg)}}',
    '@keyframes omq-pouls{from{opacity:.9;transform:scale(1)}to{opacity:0;transform:scale(1.25)}}'
  ].join('\n');

  function element(nom, attributs, texte) {
    var e = document.createElement(nom);
    for (var cle in attributs) { e.setAttribute(cle, attributs[cle]); }
    if (texte !== undefined) { e.textContent = texte; }
    return e;
  }

  function icone(chemins, epaisseur, trait) {
    var svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('fill', 'none');
    svg.setAttribute('stroke', trait || 'currentColor');
    svg.setAttribute('stroke-width', String(epaisseur));
    svg.setAttribute('stroke-linecap', 'round');
    svg.setAttribute('stroke-linejoin', 'round');
    svg.setAttribute('aria-hidden', 'true');
    chemins.forEach(function (d) {
      var chemin = document.createElementNS(SVG, 'path');
      chemin.setAttribute('d', d);
      svg.appendChild(chemin);
    });
    return svg;
  }

  function avecIcone(e, svg, texte) {
    e.appendChild(svg);
    e.appendChild(element('span', {}, texte));
    return e;
  }

  var fond = element('div', { id: 'omb-quitter', dir: T.dir });
  var carte = element('div', {
    'class': 'omq-carte',
    role: 'alertdialog',
    'aria-modal': 'true',
    'aria-labelledby': 'omq-titre',
    'aria-describedby': 'omq-texte'
  });
  carte.appendChild(element('span', { 'class': 'omq-halo', 'aria-hidden': 'true' }));

  var tete = element('div', { 'class': 'omq-tete' });
  var tuile = element('span', { 'class': 'omq-icone', 'aria-hidden': 'true' });
  tuile.appendChild(icone(ALIMENTATION, 2, '#fff'));
  tete.appendChild(tuile);
  tete.appendChild(element('h2', { id: 'omq-titre' }, T.titre));
  carte.appendChild(tete);

  var corps = element('div', { 'class': 'omq-corps' });
  corps.appendChild(element('p', { id: 'omq-texte' }, T.texte));

  var puces = element('ul', { 'class': 'omq-puces' });
  [['p1', T.puce1], ['p2', T.puce2]].forEach(function (puce) {
    var li = element('li', {});
    li.appendChild(icone(COCHE, 2.5));
    li.appendChild(element('span', { 'class': puce[0] }, puce[1]));
    puces.appendChild(li);
  });
  corps.appendChild(puces);

  var boutons = element('div', { 'class': 'omq-boutons' });
  var rester = avecIcone(element('button', { type: 'button', 'class': 'omq-rester' }),
                         icone(MAISON, 2), T.rester);
  var fermer = avecIcone(element('button', { type: 'button', 'class': 'omq-fermer' }),
                         icone(ALIMENTATION, 2), T.fermer);
  boutons.appendChild(rester);
  boutons.appendChild(fermer);
  corps.appendChild(boutons);

  var attente = element('ul', { 'class': 'omq-attente', 'aria-live': 'polite',
                                'aria-label': T.enCours });
  var etapes = T.etapes.map(function (texte) {
    var li = element('li', {});
    li.appendChild(element('span', { 'class': 'omq-pt', 'aria-hidden': 'true' }));
    li.appendChild(element('span', {}, texte));
    attente.appendChild(li);
    return li;
  });
  corps.appendChild(attente);
  carte.appendChild(corps);
  fond.appendChild(carte);

  function enCours() { return fond.classList.contains('omq-en-cours'); }

  function annuler() {
    document.removeEventListener('keydown', clavier, true);
    fond.remove();
    style.remove();
  }

  // Capture phase, so the page's own handlers cannot keep the focus from the two buttons;
  // the event still travels on to them.
  function clavier(e) {
    if (e.key === 'Escape') {
      e.preventDefault();
      if (!enCours()) { annuler(); }
    } else if (e.key === 'Tab') {
      e.preventDefault();
      if (document.activeElement === rester) { fermer.focus(); } else { rester.focus(); }
    }
  }

  // Shown steps only: they do not follow the real progress of the stop.
  function etape(i) {
    if (i > 0) {
      etapes[i - 1].classList.remove('actif');
      etapes[i - 1].classList.add('fait');
    }
    etapes[i].classList.add('actif');
    if (i + 1 < etapes.length) { setTimeout(function () { etape(i + 1); }, 700); }
  }

  rester.addEventListener('click', function () {
    var accueil = __ACCUEIL__;
    annuler();
    if (location.pathname !== accueil) { location.href = accueil; }
  });

  fermer.addEventListener('click', function () {
    fond.classList.add('omq-en-cours');
    if (etapes.length > 0) { etape(0); }
    document.title = __QUITTER__;
    setTimeout(function () {
      try { location.href = __URL_QUITTER__; } catch (e) { /* the title marker is already set */ }
    }, 250);
  });

  fond.addEventListener('click', function (e) {
    if (e.target === fond && !enCours()) { annuler(); }
  });

  (document.head || racine).appendChild(style);
  document.addEventListener('keydown', clavier, true);
  (document.body || racine).appendChild(fond);
  rester.focus();
})();
